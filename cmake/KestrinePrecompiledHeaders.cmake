# Precompiled headers for the targets whose files spend most of their compile
# time reading the same large headers: Qt Widgets in the editor's libraries and
# their tests. A small file of the editor then takes under two seconds of CPU
# instead of four and a half. kestrine-cli has none: its files spend their time
# generating CLI11's inline code, which a precompiled header does not save.
# Each file still includes what it uses: KESTRINE_PCH=OFF builds without them.
option(KESTRINE_PCH "Use precompiled headers for the Qt targets" ON)
if(NOT KESTRINE_PCH)
    return()
endif()

set(kestrine_std_headers <algorithm> <cstdint> <functional> <memory> <optional> <string>
    <string_view> <utility> <vector>)

if(TARGET kestrine_ui)
    target_precompile_headers(kestrine_ui PRIVATE ${kestrine_std_headers}
        <QAction> <QApplication> <QDialog> <QDir> <QFile> <QFileInfo> <QIcon> <QLabel>
        <QLayout> <QLineEdit> <QMenu> <QObject> <QPainter> <QPushButton> <QSettings>
        <QString> <QStringList> <QStyle> <QTimer> <QToolBar> <QWidget>)
    # The same Qt modules and options: one header serves them all.
    foreach(target kestrine_shell kestrine)
        target_precompile_headers(${target} REUSE_FROM kestrine_ui)
    endforeach()
endif()

# The editor's tests: every Qt Test program of a folder reuses the header of
# its first one, which adds QTest.
foreach(folder tests/ui tests/ui_parts)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder} OR NOT TARGET kestrine_ui)
        continue()
    endif()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    set(first "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "EXECUTABLE|STATIC_LIBRARY")
            continue()
        endif()
        if(first STREQUAL "")
            set(first ${target})
            target_precompile_headers(${target} PRIVATE ${kestrine_std_headers}
                <QAction> <QApplication> <QDialog> <QDir> <QFile> <QLabel> <QMenu>
                <QObject> <QSettings> <QString> <QStringList> <QTest> <QWidget>)
        else()
            target_precompile_headers(${target} REUSE_FROM ${first})
        endif()
    endforeach()
endforeach()
