#pragma once
// Resource ids of ZendariAuth.exe.

#define IDI_APP_ICON 101
