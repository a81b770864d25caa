/*
 * Finds what an edit adds by comparing the old text with the proposed one, and upper-cases that
 * part alone. validate compares against present_, which the textChanged handler updates only
 * afterwards; ShowAsIs turns the mapping off for one setText.
 */
#include "ui/CUpperCaseValidator.h"

#include <QLineEdit>

#include <algorithm>

CUpperCaseValidator::CUpperCaseValidator(QLineEdit* edit)
    : QValidator(edit), edit_(edit), present_(edit->text()) {
    edit->setValidator(this);
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { present_ = text; });
}

QValidator::State CUpperCaseValidator::validate(QString& input, int& position) const {
    if (!asIs_)
        input = UpperCaseNewText(present_, input, position);
    return Acceptable;
}

void CUpperCaseValidator::ShowAsIs(const QString& text) {
    asIs_ = true;
    edit_->setText(text);
    asIs_ = false;
    // Set here as well, because textChanged does not arrive while the edit's signals are blocked.
    present_ = edit_->text();
}

QString CUpperCaseValidator::ToUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (!c.isSurrogate())
            c = c.toUpper();
    }
    return result;
}

QString CUpperCaseValidator::UpperCaseNewText(const QString& present, const QString& proposed,
                                              qsizetype cursor) {
    const qsizetype shorter = std::min(present.size(), proposed.size());
    qsizetype end = 0;
    while (end < shorter &&
           present[present.size() - 1 - end] == proposed[proposed.size() - 1 - end])
        ++end;
    // Typed text ends at the cursor: "s" typed before the "s" of "mkfs" is the
    // fourth character, not the fifth.
    if (cursor >= 0 && cursor <= proposed.size())
        end = std::min(end, proposed.size() - cursor);
    // Stopping at shorter - end keeps the two common parts from overlapping. "mkfs" to "mkfss"
    // with the cursor at 4 gives end 1 and start 3, hence "mkfSs".
    qsizetype start = 0;
    while (start < shorter - end && present[start] == proposed[start])
        ++start;
    const qsizetype added = proposed.size() - start - end;
    return proposed.left(start) + ToUpper(proposed.mid(start, added)) + proposed.right(end);
}
