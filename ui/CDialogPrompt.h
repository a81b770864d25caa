// The prompt interface shown with Qt's own message boxes and file dialogs.
#pragma once

#include "ui/CPrompt.h"

#include <QPointer>
#include <QWidget>

// Implements the prompt interface with real dialogs, so code that holds only a CPrompt can ask the
// user without knowing about widgets. The single piece of state is the parent widget, which the
// message boxes and file dialogs use; menus and dialogs passed in by the caller keep their own
// parent.
class CDialogPrompt : public CPrompt {
public:
    // Dialogs are centred on `parent` once it is set; it is not owned.
    void SetParentWidget(QWidget* parent) { parent_ = parent; }

    void ShowMessage(const QString& text, MessageIcon icon) override;
    void BeginWait() override;
    void EndWait() override;
    Answer AskYesNo(const QString& text) override;
    Answer AskWarningYesNo(const QString& text) override;
    Answer AskYesNoCancel(const QString& text) override;
    int AskChoice(const QString& text, const QStringList& choices) override;
    ReplaceAnswer AskReplace(const QString& text) override;
    QString ChooseOpenFile(const QString& title, const QString& filter,
                           const QString& startFolder) override;
    QStringList ChooseOpenFiles(const QString& title, const QString& filter,
                                const QString& startFolder) override;
    QString ChooseSaveFile(const QString& title, const QString& proposedPath, const QString& filter,
                           const QString& defaultSuffix) override;
    QString ChooseFolder(const QString& title, const QString& startFolder) override;
    QAction* RunPopupMenu(QMenu& menu, const QPoint& screenPosition) override;
    int RunModal(QDialog& dialog) override;

private:
    // Becomes null by itself when the widget is destroyed; later dialogs then open without a
    // parent instead of using a dangling pointer.
    QPointer<QWidget> parent_;
};
