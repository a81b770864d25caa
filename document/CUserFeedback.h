// What the document needs from the user interface: message boxes and the wait
// cursor. The document library links no widgets, so the widgets behind these
// calls live in the user interface, which derives its prompt interface from this.
#pragma once

#include <QString>

class CUserFeedback {
public:
    enum class MessageIcon { Exclamation, Information, Question };

    virtual ~CUserFeedback() = default;

    // A modal box with one OK button and the application title as caption.
    virtual void ShowMessage(const QString& text, MessageIcon icon) = 0;

    // Calls nest; the wait cursor shows until every BeginWait has its EndWait.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};
