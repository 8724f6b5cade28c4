// Resource identifiers shared by kel.rc and the windows.
#pragma once

#define IDI_KEL 101
#define IDB_HELP 102
