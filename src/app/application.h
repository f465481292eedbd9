#pragma once

class QApplication;

namespace nuxa {

// Everything the program sets on the application before its window exists: title and version,
// the look, the fonts the design names, and Qt's own texts in Spanish.
void setUpApplication(QApplication& app);

} // namespace nuxa
