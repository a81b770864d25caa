/*
 * Puts each question of the prompt interface to the user through a modal Qt message box, file
 * dialog, menu or wait cursor, and translates the outcome into the interface's own answers.
 * Message boxes are built on the stack, run with exec() and read afterwards, so a call returns
 * only once the user has decided. Closing a question without choosing yields its most cautious
 * answer: No, Cancel or the last choice. The file choosers report a cancelled dialog as an empty
 * result.
 */
#include "ui/CDialogPrompt.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("Kestrine");

// Translates the standard button that exec() returns. Whatever is neither Yes nor No counts as
// Cancel, so an unexpected result never reads as consent.
CPrompt::Answer ToAnswer(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return CPrompt::Answer::Yes;
    case QMessageBox::No:
        return CPrompt::Answer::No;
    default:
        return CPrompt::Answer::Cancel;
    }
}

} // namespace

void CDialogPrompt::ShowMessage(const QString& text, MessageIcon icon) {
    // An icon that is neither Information nor Question is shown as a warning.
    const QMessageBox::Icon boxIcon = icon == MessageIcon::Information ? QMessageBox::Information
                                      : icon == MessageIcon::Question  ? QMessageBox::Question
                                                                       : QMessageBox::Warning;
    QMessageBox box(boxIcon, kCaption, text, QMessageBox::Ok, parent_);
    box.exec();
}

// Qt keeps override cursors on a stack, so each call needs its own EndWait(); after two calls, one
// EndWait() still leaves the wait cursor showing.
void CDialogPrompt::BeginWait() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void CDialogPrompt::EndWait() {
    QGuiApplication::restoreOverrideCursor();
}

CPrompt::Answer CDialogPrompt::AskYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                    parent_);
    // Escape and the window's close button answer No.
    box.setEscapeButton(QMessageBox::No);
    const Answer answer = ToAnswer(box.exec());
    // The box has no Cancel button, but ToAnswer can still produce Cancel for an unexpected
    // result; folding it into No keeps callers to two answers.
    return answer == Answer::Cancel ? Answer::No : answer;
}

CPrompt::Answer CDialogPrompt::AskWarningYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                    parent_);
    // Unlike in AskYesNo, No is explicitly the default here, so pressing Return declines.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

CPrompt::Answer CDialogPrompt::AskYesNoCancel(const QString& text) {
    QMessageBox box(QMessageBox::Question, kCaption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.setEscapeButton(QMessageBox::Cancel);
    return ToAnswer(box.exec());
}

// Returns the index into `choices` of the button pressed. The last choice must be the harmless
// one, because it also stands for closing the box.
int CDialogPrompt::AskChoice(const QString& text, const QStringList& choices) {
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::NoButton, parent_);
    QList<QPushButton*> buttons;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const bool last = i + 1 == choices.size();
        // `buttons` keeps the order of `choices`; the platform may lay the buttons out differently
        // by role, so the index is taken from this list and not from the screen.
        buttons.append(
            box.addButton(choices.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    // The way out is also the default, so that Return never takes a choice that
    // costs the user something.
    if (!buttons.isEmpty()) {
        box.setEscapeButton(buttons.last());
        box.setDefaultButton(buttons.last());
    }
    box.exec();
    const qsizetype chosen = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    // With three choices, a click on the second gives 1, and a button not in the list gives 2. An
    // empty list gives -1.
    return int(chosen < 0 ? choices.size() - 1 : chosen);
}

CPrompt::ReplaceAnswer CDialogPrompt::AskReplace(const QString& text) {
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::NoButton, parent_);
    QPushButton* replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::AcceptRole);
    QPushButton* replaceAll =
        box.addButton(QStringLiteral("Replace &All"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
    QPushButton* skipAll = box.addButton(QStringLiteral("S&kip All"), QMessageBox::RejectRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Nothing is replaced by a key pressed without looking.
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    box.exec();
    // Four of the buttons are custom ones without a standard button value, so the answer is found
    // by comparing pointers instead of using the result of exec().
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == replace)
        return ReplaceAnswer::Replace;
    if (clicked == replaceAll)
        return ReplaceAnswer::ReplaceAll;
    if (clicked == skip)
        return ReplaceAnswer::Skip;
    if (clicked == skipAll)
        return ReplaceAnswer::SkipAll;
    return ReplaceAnswer::Cancel;
}

QString CDialogPrompt::ChooseOpenFile(const QString& title, const QString& filter,
                                      const QString& startFolder) {
    return QFileDialog::getOpenFileName(parent_, title, startFolder, filter);
}

QStringList CDialogPrompt::ChooseOpenFiles(const QString& title, const QString& filter,
                                           const QString& startFolder) {
    return QFileDialog::getOpenFileNames(parent_, title, startFolder, filter);
}

QString CDialogPrompt::ChooseSaveFile(const QString& title, const QString& proposedPath,
                                      const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(parent_, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Appended when the typed name has no extension of its own.
    dialog.setDefaultSuffix(defaultSuffix);
    // A path with a folder also moves the dialog there, which is why the constructor gets no start
    // folder.
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString CDialogPrompt::ChooseFolder(const QString& title, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent_, title, startFolder);
}

// Returns the chosen action, or null when the menu is dismissed. exec() also triggers that action,
// so slots connected to it have already run.
QAction* CDialogPrompt::RunPopupMenu(QMenu& menu, const QPoint& screenPosition) {
    return menu.exec(screenPosition);
}

int CDialogPrompt::RunModal(QDialog& dialog) {
    return dialog.exec();
}
