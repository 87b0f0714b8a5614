#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

#include <chrono>

namespace Catraca {

// A notice on the status bar, hidden while it has nothing to say. It takes
// the room its whole text needs when the bar has it; otherwise its text is
// shortened at the end, and the tooltip always holds it whole.
class StatusNotice : public QLabel {
    Q_OBJECT
public:
    explicit StatusNotice(QWidget *parent = nullptr);

    // An empty text hides the notice.
    void Show(const QString &text);
    // The text goes after the given time, unless another took its place.
    void ShowFor(const QString &text, std::chrono::milliseconds lifetime);

    // Whether the bar gave the notice less room than its whole text needs.
    bool IsShortened() const;
    // The countdown of a text shown for a time; tests end it early.
    QTimer &Lifetime() { return lifetime_; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer lifetime_;
};

}  // namespace Catraca
