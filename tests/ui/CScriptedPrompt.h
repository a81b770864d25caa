// The prompt interface answered from a script: every message is recorded, every
// question takes the next scripted answer, and a question without one is recorded
// as unexpected and answered with Cancel (or nothing), so no test can block.
#pragma once

#include "ui/CPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class CScriptedPrompt : public CPrompt {
public:
    struct Message {
        QString text;
        MessageIcon icon;
        int waitDepth = 0; // nesting of the wait cursor while the message showed
    };

    QList<Message> messages;
    QStringList questions;  // texts of AskYesNo, AskYesNoCancel and AskChoice, in order
    QStringList unexpected; // prompts that found no scripted answer
    QStringList warnings;   // texts of AskWarningYesNo (also in questions), in order

    QList<Answer> answers;               // for AskYesNo and AskYesNoCancel
    QList<int> choices;                  // for AskChoice: the index of the button pressed
    QStringList choiceTexts;             // the buttons of the last AskChoice
    QList<ReplaceAnswer> replaceAnswers; // for AskReplace
    QStringList replaceQuestions;        // texts of AskReplace, in order
    QList<int> replaceWaitDepths;        // the wait cursor's nesting at each of them
    QStringList chosenPaths;             // for every chooser; "" means the user cancelled; for a
                                         // multiple-file chooser, paths separated by "\n"
    QStringList chooserTitles;           // titles of every chooser shown, in order
    QStringList startFolders;            // the folder each chooser opened in, in order
    // Picks an action of a popup menu; by default the menu is dismissed.
    std::function<QAction*(QMenu&)> menuChoice;
    QStringList menuTexts; // texts of the last popup menu, separators as ""
    int waitDepth = 0;
    int modalRuns = 0;
    // Plays the user's part in a modal dialog (it is shown, not run) and gives
    // its result; without it every dialog ends with OK untouched.
    std::function<int(QDialog&)> modalAction;

    void ShowMessage(const QString& text, MessageIcon icon) override;
    void BeginWait() override { ++waitDepth; }
    void EndWait() override { --waitDepth; }
    Answer AskYesNo(const QString& text) override;
    Answer AskWarningYesNo(const QString& text) override;
    Answer AskYesNoCancel(const QString& text) override;
    int AskChoice(const QString& text, const QStringList& buttons) override;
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

    QString lastFilter;
    QString lastProposedPath;

private:
    Answer NextAnswer(const QString& text);
    QString NextPath(const QString& what, const QString& startFolder = QString());
};
