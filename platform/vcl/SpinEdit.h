#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <cstdint>

namespace vcl {

// The window library's spin edit: a free-text field with up and down arrows. The text may hold
// anything the user types (up to maxLength characters); value() reads it by the integer rule, 0 when
// it holds no number, and applies no range. setValue() clamps into minValue..maxValue and shows the
// number. changed() is the OnChange event: it is raised whenever the text changes, by typing, by the
// arrows or by the program, and not when the new text equals the old one.
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

  public:
    explicit SpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    std::int32_t value() const;
    void setValue(std::int64_t value);

    std::int32_t minValue() const { return minValue_; }
    std::int32_t maxValue() const { return maxValue_; }
    void setMinValue(std::int32_t value) { minValue_ = value; }
    void setMaxValue(std::int32_t value) { maxValue_ = value; }

    int maxLength() const;
    void setMaxLength(int length);

    // The arrows (and the Up and Down keys) step the value by 1 within the range.
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

  signals:
    void changed();

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  private:
    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 100;
};

} // namespace vcl
