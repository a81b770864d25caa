// The program's own small icons, painted in code: the Qt packages we build on
// carry no SVG support, and outside a desktop session the icon theme is often
// missing. Used when the theme has no icon of the wanted name.
#pragma once

#include <QIcon>

class CIconPainter {
public:
    enum class Shape {
        File,
        Folder,
        Program,
        New,
        Open,
        Save,
        Cut,
        Copy,
        Paste,
        Print,
        Undo,
        Redo,
        LargeIcons,
        SmallIcons,
        List,
        Details,
        About,
        Application,
    };

    // The theme's icon of `themeName` when there is one, else the painted shape
    // at 16 and 32 pixels.
    static QIcon Icon(Shape shape, const QString& themeName = QString());
    static QIcon Painted(Shape shape);
};
