// Every question the program asks the user goes through this interface, so that
// tests can answer with a script instead of a modal dialog. CDialogPrompt is the
// real implementation.
#pragma once

#include "document/CUserFeedback.h"

#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMenu;
class QPoint;

class CPrompt : public CUserFeedback {
public:
    enum class Answer { Yes, No, Cancel };
    enum class ReplaceAnswer { Replace, ReplaceAll, Skip, SkipAll, Cancel };

    // A Yes/No question with the question icon; closing the box counts as No.
    virtual Answer AskYesNo(const QString& text) = 0;
    // A Yes/No question about something risky, with the warning icon and No as
    // the default button: Return, Escape and closing the box all decline.
    virtual Answer AskWarningYesNo(const QString& text) = 0;
    // A Yes/No/Cancel question with the question icon; closing counts as Cancel.
    virtual Answer AskYesNoCancel(const QString& text) = 0;
    // A question with one button per choice, the last one being the way out
    // (Escape, closing the box, and the default button). The index of the choice taken.
    virtual int AskChoice(const QString& text, const QStringList& choices) = 0;

    // Whether an existing host file may be replaced, with Replace, Replace All,
    // Skip, Skip All and Cancel; closing the box counts as Cancel.
    virtual ReplaceAnswer AskReplace(const QString& text) = 0;

    // Empty when cancelled. `filter` is in Qt's form ("Name (*.ext)", several
    // separated by ";;"). The choosers open in `startFolder`.
    virtual QString ChooseOpenFile(const QString& title, const QString& filter,
                                   const QString& startFolder) = 0;
    virtual QStringList ChooseOpenFiles(const QString& title, const QString& filter,
                                        const QString& startFolder) = 0;
    // `defaultSuffix` (without dot) is appended to a typed name that has none.
    virtual QString ChooseSaveFile(const QString& title, const QString& proposedPath,
                                   const QString& filter, const QString& defaultSuffix) = 0;
    virtual QString ChooseFolder(const QString& title, const QString& startFolder) = 0;

    // Shows the menu at a screen position; the chosen action or null.
    virtual QAction* RunPopupMenu(QMenu& menu, const QPoint& screenPosition) = 0;
    // Runs a modal dialog; its result code.
    virtual int RunModal(QDialog& dialog) = 0;
};
