// kestrine [--screenshot FILE] [IMAGE]
#include "shell/CBrimbleApp.h"
#include "shell/CMainFrame.h"
#include "ui/CDialogPrompt.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString screenshotPath;
    const qsizetype option = arguments.indexOf(QStringLiteral("--screenshot"));
    if (option >= 0 && option + 1 < arguments.size()) {
        screenshotPath = arguments.at(option + 1);
        arguments.remove(option, 2);
    }

    CDialogPrompt prompt;
    CBrimbleApp brimble(prompt);
    if (!brimble.InitInstance(arguments))
        return 1;
    prompt.SetParentWidget(brimble.MainFrame());

    if (!screenshotPath.isEmpty()) {
        // Once the first events are through, the frame has its final layout.
        QTimer::singleShot(0, &brimble, [&brimble, screenshotPath] {
            const bool saved = brimble.MainFrame()->grab().save(screenshotPath);
            QCoreApplication::exit(saved ? 0 : 2);
        });
    }
    return QApplication::exec();
}
