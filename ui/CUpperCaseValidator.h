// Makes what is typed or pasted into a line edit upper case: every new character
// is replaced by its upper-case form. A value shown with ShowAsIs keeps its case,
// so a dialog confirmed without an edit gives back exactly what it was given.
// Never rejects input.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

class CUpperCaseValidator : public QValidator {
    Q_OBJECT

public:
    // Installs itself on `edit`, which becomes its parent.
    explicit CUpperCaseValidator(QLineEdit* edit);

    State validate(QString& input, int& position) const override;

    // Puts `text` into the edit without upper-casing any of it.
    void ShowAsIs(const QString& text);

    // Each UTF-16 unit mapped on its own (so "ß" stays one character), keeping
    // the length and thus every maximum-length limit intact.
    static QString ToUpper(const QString& text);
    // `proposed` with the characters that are not in `present` upper-cased: the
    // part between a common start and a common end, the end reaching no further
    // than `cursor` (the position after the typed text; -1 when not known).
    static QString UpperCaseNewText(const QString& present, const QString& proposed,
                                    qsizetype cursor = -1);

private:
    QLineEdit* edit_;
    // The edit's text before the change being validated: the edit has already
    // taken the proposed text when it asks.
    QString present_;
    bool asIs_ = false;
};
