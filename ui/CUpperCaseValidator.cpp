#include "ui/CUpperCaseValidator.h"

QValidator::State CUpperCaseValidator::validate(QString& input, int&) const {
    input = ToUpper(input);
    return Acceptable;
}

QString CUpperCaseValidator::ToUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (!c.isSurrogate())
            c = c.toUpper();
    }
    return result;
}
