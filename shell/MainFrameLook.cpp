// The switchable application look: one Qt style and palette per look id, so that
// every entry of the Application Look menu is visibly different.
#include "shell/CMainFrame.h"

#include "ui/CWaitCursor.h"
#include "ui/CommandIds.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

using namespace command;

namespace {

struct Look {
    int id;
    const char* style;
    QRgb window; // the palette is derived from this window colour
    QRgb highlight;
    bool dark;
};

constexpr Look kLooks[] = {
    {ID_VIEW_APPLOOK_WIN_2000, "Windows", qRgb(212, 208, 200), qRgb(10, 36, 106), false},
    {ID_VIEW_APPLOOK_OFF_XP, "Windows", qRgb(239, 237, 222), qRgb(49, 106, 197), false},
    {ID_VIEW_APPLOOK_WIN_XP, "Fusion", qRgb(236, 233, 216), qRgb(49, 106, 197), false},
    {ID_VIEW_APPLOOK_OFF_2003, "Fusion", qRgb(214, 228, 247), qRgb(251, 230, 148), false},
    {ID_VIEW_APPLOOK_VS_2005, "Fusion", qRgb(238, 237, 229), qRgb(193, 210, 238), false},
    {ID_VIEW_APPLOOK_VS_2008, "Fusion", qRgb(233, 236, 242), qRgb(51, 153, 255), false},
    {ID_VIEW_APPLOOK_OFF_2007_BLUE, "Fusion", qRgb(197, 218, 244), qRgb(255, 213, 140), false},
    {ID_VIEW_APPLOOK_OFF_2007_BLACK, "Fusion", qRgb(53, 53, 56), qRgb(255, 190, 90), true},
    {ID_VIEW_APPLOOK_OFF_2007_SILVER, "Fusion", qRgb(221, 225, 230), qRgb(255, 213, 140), false},
    {ID_VIEW_APPLOOK_OFF_2007_AQUA, "Fusion", qRgb(203, 222, 234), qRgb(255, 213, 140), false},
    {ID_VIEW_APPLOOK_WINDOWS_7, "Fusion", qRgb(240, 240, 240), qRgb(51, 153, 255), false},
};

const Look* FindLook(int id) {
    for (const Look& look : kLooks) {
        if (look.id == id)
            return &look;
    }
    return nullptr;
}

QPalette PaletteOf(const Look& look) {
    const QColor window(look.window);
    QPalette palette(window, window);
    if (look.dark) {
        const QColor text(230, 230, 230);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, QColor(35, 35, 38));
        palette.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
        palette.setColor(QPalette::HighlightedText, QColor(20, 20, 20));
    } else {
        palette.setColor(QPalette::HighlightedText,
                         qGray(look.highlight) > 160 ? QColor(Qt::black) : QColor(Qt::white));
    }
    palette.setColor(QPalette::Highlight, QColor(look.highlight));
    return palette;
}

// The look's Qt style, with disabled icons that read as disabled in every look:
// the base styles shade a disabled icon between black, the window colour and
// white, which keeps the light parts of an icon bright on a dark window and the
// dark parts dark on a light one, so a disabled button could look enabled.
class CLookStyle : public QProxyStyle {
public:
    explicit CLookStyle(QStyle* base) : QProxyStyle(base) {}

    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override {
        if (mode != QIcon::Disabled)
            return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        const QColor window = option ? option->palette.color(QPalette::Window)
                                     : QApplication::palette().color(QPalette::Window);
        const int base = qGray(window.rgb());
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Grey, a third of the way from the window's own grey, half opaque.
                const int grey = std::clamp(base + (qGray(line[x]) - base) / 3, 0, 255);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
            }
        }
        return QPixmap::fromImage(image);
    }
};

bool IsOffice2007(int id) {
    return id >= ID_VIEW_APPLOOK_OFF_2007_BLUE && id <= ID_VIEW_APPLOOK_OFF_2007_AQUA;
}

} // namespace

void CMainFrame::OnApplicationLook(int id) {
    CWaitCursor wait;
    appLook_ = id;
    if (IsOffice2007(id))
        office2007Look_ = id;
    // Any id outside the table keeps the Office 2007 variant chosen last.
    const Look* look = FindLook(id);
    if (!look)
        look = FindLook(office2007Look_);
    appliedLook_ = look->id;

    if (QStyle* style = QStyleFactory::create(QString::fromLatin1(look->style))) {
        QApplication::setStyle(new CLookStyle(style));
    }
    QApplication::setPalette(PaletteOf(*look));
    update();

    QSettings().setValue(QStringLiteral("Workspace/ApplicationLook"), appLook_);
    UpdateCommandUi();
}
