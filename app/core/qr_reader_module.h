#pragma once
// The entry point of the QR reader module, shared by the module and the program that loads it. Both are
// built together, so Qt types may cross.

class QString;

namespace zendari {

struct GreyPlane;

// Reads the QR code in `plane`; true and its text in `text` when there is one.
using QrReaderEntry = bool (*)(const GreyPlane* plane, QString* text);
inline constexpr const char* kQrReaderEntrySymbol = "zendari_read_qr";
// The module's file name without its platform suffix, in the data folder beside app.so.
inline constexpr const char* kQrReaderModuleName = "qr_reader";

} // namespace zendari
