/*
 * Plays the user's part in UI tests: a prompt is logged first and then answered from the front of
 * a queue the test filled beforehand, so answers are used up in the order they were queued. Yes/no
 * questions share one queue through NextAnswer, file and folder choosers share another through
 * NextPath, and button choices and replace questions have their own. An empty queue adds the text
 * to the unexpected list and gives the cancelling answer. Menus and dialogs go to callbacks
 * instead.
 */
#include "CScriptedPrompt.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

void CScriptedPrompt::ShowMessage(const QString& text, MessageIcon icon) {
    // The depth is copied now, so a test can tell afterwards whether the message came up between
    // BeginWait and EndWait.
    messages.append({text, icon, waitDepth});
}

CPrompt::Answer CScriptedPrompt::NextAnswer(const QString& text) {
    questions.append(text);
    if (answers.isEmpty()) {
        unexpected.append(text);
        return Answer::Cancel;
    }
    return answers.takeFirst();
}

QString CScriptedPrompt::NextPath(const QString& what, const QString& startFolder) {
    chooserTitles.append(what);
    startFolders.append(startFolder);
    if (chosenPaths.isEmpty()) {
        unexpected.append(what);
        return QString();
    }
    return chosenPaths.takeFirst();
}

CPrompt::Answer CScriptedPrompt::AskYesNo(const QString& text) {
    return NextAnswer(text);
}

CPrompt::Answer CScriptedPrompt::AskWarningYesNo(const QString& text) {
    warnings.append(text);
    return NextAnswer(text);
}

CPrompt::Answer CScriptedPrompt::AskYesNoCancel(const QString& text) {
    return NextAnswer(text);
}

int CScriptedPrompt::AskChoice(const QString& text, const QStringList& buttons) {
    questions.append(text);
    choiceTexts = buttons;
    if (choices.isEmpty()) {
        unexpected.append(text);
        // Takes the last button for the cancelling one: three buttons give 2, an empty list gives
        // -1.
        return int(buttons.size()) - 1;
    }
    return choices.takeFirst();
}

CPrompt::ReplaceAnswer CScriptedPrompt::AskReplace(const QString& text) {
    replaceQuestions.append(text);
    replaceWaitDepths.append(waitDepth);
    if (replaceAnswers.isEmpty()) {
        unexpected.append(text);
        return ReplaceAnswer::Cancel;
    }
    return replaceAnswers.takeFirst();
}

QString CScriptedPrompt::ChooseOpenFile(const QString& title, const QString& filter,
                                        const QString& startFolder) {
    lastFilter = filter;
    return NextPath(title, startFolder);
}

QStringList CScriptedPrompt::ChooseOpenFiles(const QString& title, const QString& filter,
                                             const QString& startFolder) {
    lastFilter = filter;
    const QString paths = NextPath(title, startFolder);
    // Splitting an empty string would give a list holding one empty path, not an empty list.
    return paths.isEmpty() ? QStringList() : paths.split(QLatin1Char('\n'));
}

QString CScriptedPrompt::ChooseSaveFile(const QString& title, const QString& proposedPath,
                                        const QString& filter, const QString&) {
    lastFilter = filter;
    lastProposedPath = proposedPath;
    return NextPath(title);
}

QString CScriptedPrompt::ChooseFolder(const QString& title, const QString& startFolder) {
    return NextPath(title, startFolder);
}

QAction* CScriptedPrompt::RunPopupMenu(QMenu& menu, const QPoint&) {
    menuTexts.clear();
    for (QAction* action : menu.actions())
        menuTexts.append(action->isSeparator() ? QString() : action->text());
    return menuChoice ? menuChoice(menu) : nullptr;
}

int CScriptedPrompt::RunModal(QDialog& dialog) {
    ++modalRuns;
    if (!modalAction)
        return QDialog::Accepted;
    // No event loop is started, so control returns as soon as modalAction does.
    dialog.show();
    const int result = modalAction(dialog);
    dialog.hide();
    return result;
}
