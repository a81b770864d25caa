// Makes a line edit hold upper case only: every character typed or pasted is
// replaced by its upper-case form. Never rejects input.
#pragma once

#include <QString>
#include <QValidator>

class CUpperCaseValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override;

    // Each UTF-16 unit mapped on its own (so "ß" stays one character), keeping
    // the length and thus every maximum-length limit intact.
    static QString ToUpper(const QString& text);
};
