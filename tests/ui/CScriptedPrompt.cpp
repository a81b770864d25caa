#include "CScriptedPrompt.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

void CScriptedPrompt::ShowMessage(const QString& text, MessageIcon icon) {
    messages.append({text, icon});
}

CPrompt::Answer CScriptedPrompt::NextAnswer(const QString& text) {
    questions.append(text);
    if (answers.isEmpty()) {
        unexpected.append(text);
        return Answer::Cancel;
    }
    return answers.takeFirst();
}

QString CScriptedPrompt::NextPath(const QString& what) {
    if (chosenPaths.isEmpty()) {
        unexpected.append(what);
        return QString();
    }
    return chosenPaths.takeFirst();
}

CPrompt::Answer CScriptedPrompt::AskYesNo(const QString& text) {
    return NextAnswer(text);
}

CPrompt::Answer CScriptedPrompt::AskYesNoCancel(const QString& text) {
    return NextAnswer(text);
}

QString CScriptedPrompt::ChooseOpenFile(const QString& title, const QString& filter) {
    lastFilter = filter;
    return NextPath(title);
}

QStringList CScriptedPrompt::ChooseOpenFiles(const QString& title, const QString& filter) {
    lastFilter = filter;
    const QString path = NextPath(title);
    return path.isEmpty() ? QStringList() : QStringList(path);
}

QString CScriptedPrompt::ChooseSaveFile(const QString& title, const QString& proposedPath,
                                        const QString& filter, const QString&) {
    lastFilter = filter;
    lastProposedPath = proposedPath;
    return NextPath(title);
}

QString CScriptedPrompt::ChooseFolder(const QString& title) {
    return NextPath(title);
}

QAction* CScriptedPrompt::RunPopupMenu(QMenu& menu, const QPoint&) {
    menuTexts.clear();
    for (QAction* action : menu.actions())
        menuTexts.append(action->isSeparator() ? QString() : action->text());
    return menuChoice ? menuChoice(menu) : nullptr;
}

int CScriptedPrompt::RunModal(QDialog&) {
    ++modalRuns;
    return QDialog::Accepted;
}
