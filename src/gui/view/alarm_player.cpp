#include "alarm_player.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace korvane {

QString CWavAlarmPlayer::AlarmPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/t_alarm.wav");
}

CWavAlarmPlayer::CWavAlarmPlayer() = default;
CWavAlarmPlayer::~CWavAlarmPlayer() = default;

bool CWavAlarmPlayer::Loaded() const {
    return m_effect && m_effect->status() == QSoundEffect::Ready;
}

void CWavAlarmPlayer::Play() {
    // The sound device is opened on the first alarm only: a program that never overheats
    // never touches it.
    if (!m_effect) {
        const QString path = AlarmPath();
        if (!QFileInfo::exists(path)) return;
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl::fromLocalFile(path));
    }
    m_effect->play();
}

}  // namespace korvane
