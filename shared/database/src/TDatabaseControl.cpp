#include <kestrun/database/TDatabaseControl.h>

TDatabaseControl::TDatabaseControl() : mStatements(this) {}

TDatabaseControl::~TDatabaseControl() {
    mStatements.Clear();
}
