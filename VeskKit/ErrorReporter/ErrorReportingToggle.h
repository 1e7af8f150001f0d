#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// A settings control for hosts of the kit: switches crash and error reports on
// and off (the setting of ErrorReporter::isEnabled and setEnabled), with the
// title beside the box and what a report holds beneath it. No window of this
// program shows it.
class ErrorReportingToggle : public QWidget {
    Q_OBJECT
public:
    explicit ErrorReportingToggle(QWidget* parent = nullptr);

    // The setting as the box shows it.
    bool reportsEnabled() const;
    // Ticks or clears the box and writes the setting at once, as a click does.
    void setReportsEnabled(bool enabled);
    QCheckBox* checkBox() const { return m_box; }

    static QString titleText();
    static QString explanationText();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Texts in the language of this moment, the box from the stored setting.
    void refresh();
    void updateExplanationColour();

    QCheckBox* m_box;
    QLabel* m_explanation;
};
