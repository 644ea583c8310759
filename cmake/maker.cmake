# What only the makers of Zendari Auth can settle: who they are, how they are reached, the program's licence
# and where its pictures are published. This is the one place each is written; everything that states one
# takes it from here: the Debian package's control fields, copyright file, changelog and AppStream data
# (packaging/linux), the Windows program's version block and installer, and the about screen's support page
# (zendari_maker.h, beside zendari_version.h).
set(ZENDARI_MAKER "Nimsey")
set(ZENDARI_MAKER_EMAIL "support@nimsey.app")
set(ZENDARI_HOMEPAGE "https://nimsey.app/")
set(ZENDARI_SUPPORT_URL "https://nimsey.app/support")
# The licence as an SPDX expression (AppStream's project_license, the copyright file's License field), and
# the words the copyright file gives under it.
set(ZENDARI_LICENSE "LicenseRef-proprietary")
set(ZENDARI_LICENSE_TEXT "All rights reserved.")
# The folder on the web that holds the AppStream data's screenshots, under the names of docs/screenshots.
set(ZENDARI_SCREENSHOTS_URL "https://nimsey.app/zendari-auth/screenshots")

configure_file("${CMAKE_CURRENT_LIST_DIR}/maker.h.in" "${CMAKE_BINARY_DIR}/generated/zendari_maker.h" @ONLY)
