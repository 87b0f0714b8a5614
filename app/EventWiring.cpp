/*
 * Attaches handlers to a widget's key presses, program-made shows and button clicks, and adds a
 * filter that keeps Alt from typing text. Each filter is a QObject parented to its widget that
 * installs itself as that widget's event filter, so the widget owns and destroys it. The wiring
 * functions create filters with new and keep no pointer. Only the Alt filter ever swallows an
 * event; the others return false, so the widget still gets every event.
 */
#include "app/EventWiring.h"

#include "cache/base/HandlerGuard.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

namespace Catraca {

namespace EventWiring {

namespace {

class KeyDownFilter : public QObject {
public:
    KeyDownFilter(QWidget *widget, KeyDownHandler handler)
        : QObject(widget), handler_(std::move(handler))
    {
        // Installing in the constructor makes the filter watch at once; filters installed later on
        // the same widget are asked before this one.
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *keyEvent = static_cast<QKeyEvent *>(event);
            int key = keyEvent->key();
            const Qt::KeyboardModifiers shift = keyEvent->modifiers();
            HandlerGuard::Run([&] { handler_(watched, key, shift); });
        }
        // False passes the key on to the widget whatever the handler did.
        return false;
    }

private:
    KeyDownHandler handler_;
};

class ShowFilter : public QObject {
public:
    ShowFilter(QWidget *widget, SenderHandler handler)
        : QObject(widget), handler_(std::move(handler))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Shows the window system sends, as on restoring a minimised window, are spontaneous and
        // skipped.
        if (event->type() == QEvent::Show && !event->spontaneous())
            HandlerGuard::Run([&] { handler_(watched); });
        return false;
    }

private:
    SenderHandler handler_;
};

// A key that would type with Alt held goes on to the widget as the same key
// without its text, so every filter and handler still sees it.
class AltTypingFilter : public QObject {
public:
    explicit AltTypingFilter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = keyEvent->modifiers();
        const QString text = keyEvent->text();
        // Alt+A with text "a" is replaced. Ctrl+Alt+Q, an Alt press with empty text and a control
        // character all pass untouched.
        if (!(held & Qt::AltModifier) || (held & Qt::ControlModifier) || text.isEmpty() || !text.front().isPrint())
            return false;
        // The copy keeps the key, modifiers, native codes, repeat flag, count and device, so only
        // the text is lost.
        QKeyEvent withoutText(QEvent::KeyPress, keyEvent->key(), held, keyEvent->nativeScanCode(),
                              keyEvent->nativeVirtualKey(), keyEvent->nativeModifiers(), QString(),
                              keyEvent->isAutoRepeat(), keyEvent->count(), keyEvent->device());
        // The copy runs through the widget's filters again, this one included, which lets it pass
        // because its text is empty.
        QCoreApplication::sendEvent(watched, &withoutText);
        // True drops the original, so its text is never typed.
        return true;
    }
};

}  // namespace

void OnKeyDown(QWidget *widget, KeyDownHandler handler)
{
    // The widget owns the filter through its QObject parent, so nothing here deletes it.
    new KeyDownFilter(widget, std::move(handler));
}

void OnShow(QWidget *widget, SenderHandler handler)
{
    new ShowFilter(widget, std::move(handler));
}

void TypesNothingWithAlt(QWidget *widget)
{
    new AltTypingFilter(widget);
}

void OnClick(QAbstractButton *button, SenderHandler handler)
{
    // With the button as the context object, the connection ends when the button is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, handler = std::move(handler)] {
        HandlerGuard::Run([&] { handler(button); });
    });
}

}  // namespace EventWiring

}  // namespace Catraca
