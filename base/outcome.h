#pragma once

#include <QString>

#include <optional>
#include <utility>

// How an operation that can fail ended: its value, or why it failed in words a user can read.
// The one way this program reports a failure; a reason is never empty when it failed.
template<typename T>
class [[nodiscard]] Outcome
{
public:
    static Outcome success(T value) { return Outcome(std::move(value)); }
    static Outcome failure(QString reason) { return Outcome(std::nullopt, std::move(reason)); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }
    // Empty when ok.
    const QString &reason() const { return m_reason; }

private:
    explicit Outcome(std::optional<T> value, QString reason = QString())
        : m_value(std::move(value)), m_reason(std::move(reason))
    {
    }
    std::optional<T> m_value;
    QString m_reason;
};

template<>
class [[nodiscard]] Outcome<void>
{
public:
    static Outcome success() { return Outcome(true, QString()); }
    static Outcome failure(QString reason) { return Outcome(false, std::move(reason)); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &reason() const { return m_reason; }

private:
    Outcome(bool ok, QString reason) : m_ok(ok), m_reason(std::move(reason)) {}
    bool m_ok;
    QString m_reason;
};
