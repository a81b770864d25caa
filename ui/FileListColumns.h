// The Details columns of the file list, in display order. A new column is a row
// of kColumns and its cases in the view's cell text and sort key.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>

namespace filelist {

enum class Content { Name, Size, Type, Modified, ShortName, Attributes };

struct Column {
    Content content;
    const char* caption;
    bool alignRight;
    int defaultWidth; // pixels; a column starts at least this wide
};

inline constexpr Column kColumns[] = {
    {Content::Name, "Name", false, 200},          {Content::Size, "Size", true, 90},
    {Content::Type, "Type", false, 150},          {Content::Modified, "Modified", false, 140},
    {Content::ShortName, "8.3 Name", false, 100}, {Content::Attributes, "Attributes", false, 70},
};
inline constexpr int kColumnCount = int(std::size(kColumns));

// The column showing `content`, or -1.
int ColumnOf(Content content);

// Texts a column must show whole whichever folder is listed: for Modified, the
// widest date and time the user's locale writes; nothing for the others.
QStringList FixedSamples(Content content);

// The attribute bits as "RHSA" letters, a letter for each bit set, in that order.
QString AttributeLetters(uint8_t attributes);

} // namespace filelist
