#pragma once

#include "backend/UserProfile.h"

#include <QWidget>

#include <optional>

// The signed-in user's round picture (30 by 30): the photo when the shared
// store has it, else the initial on the accent gradient. Asks the store to
// load the photo when shown and when the photo address changes.
class UserAvatar : public QWidget
{
    Q_OBJECT
public:
    UserAvatar(std::optional<UserProfile> profile, std::optional<QString> token, QWidget* parent = nullptr);
    ~UserAvatar() override;

    void setProfile(std::optional<UserProfile> profile, std::optional<QString> token);
    // The initial shown without a photo: "U" without a profile, else the
    // first character of the display name in upper case.
    static QString initials(const std::optional<UserProfile>& profile);
    QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void requestPhoto();

    std::optional<UserProfile> m_profile;
    std::optional<QString> m_token;
};
