// One application object for every test; exports go into a private temporary
// folder of this run rather than the shared one.
#include "support/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Listing the tests at build time runs this too, where no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    const kestrine::test::TempDir temporary;
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.path().string()));
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
