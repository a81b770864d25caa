// Sizes as people read them: "512 bytes", "1.5 KB", "500 MB", "2.0 GB" (units
// of 1,024, one decimal below 10), with the locale's separators; and the exact
// byte count for tooltips ("2,147,483,648 bytes").
#pragma once

#include <QString>

#include <cstdint>

namespace sizetext {

QString Readable(uint64_t bytes);
// The digits grouped by the locale, followed by " bytes".
QString Bytes(uint64_t bytes);

} // namespace sizetext
