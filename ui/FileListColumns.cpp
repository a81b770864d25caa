/*
 * Finds columns in the shared table and makes the texts that depend on the locale or on attribute
 * bits.
 */
#include "ui/FileListColumns.h"

#include "engine/fat/disk_image.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <utility>

namespace filelist {

// The result is the index in kColumns, which is also the display position, so reordering the table
// moves the column everywhere this lookup is used.
int ColumnOf(Content content) {
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].content == content)
            return column;
    }
    return -1;
}

QStringList FixedSamples(Content content) {
    QStringList samples;
    if (content != Content::Modified)
        return samples;
    // Every month name and both halves of the day, with two-digit fields.
    const QLocale locale;
    // Twelve months at 10:58:58 and 22:58:58 give 24 samples, since which month name is widest
    // depends on the locale.
    for (int month = 1; month <= 12; ++month) {
        for (int hour : {10, 22}) {
            samples.append(locale.toString(QDate(2088, month, 28), QLocale::ShortFormat) +
                           QLatin1Char(' ') +
                           locale.toString(QTime(hour, 58, 58), QLocale::ShortFormat));
        }
    }
    return samples;
}

QString AttributeLetters(uint8_t attributes) {
    QString letters;
    for (const auto& [bit, letter] :
         {std::pair{kestrine::kAttrReadOnly, 'R'}, std::pair{kestrine::kAttrHidden, 'H'},
          std::pair{kestrine::kAttrSystem, 'S'}, std::pair{kestrine::kAttrArchive, 'A'}}) {
        // Read-only and archive together give "RA"; no bits give an empty string.
        if (attributes & bit)
            letters += QLatin1Char(letter);
    }
    return letters;
}

} // namespace filelist
