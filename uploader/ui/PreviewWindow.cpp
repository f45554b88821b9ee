#include "ui/PreviewWindow.h"

#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// Resets to null when the closed window is deleted, so the next preview creates a fresh one.
QPointer<PreviewWindow> sharedWindow;

} // namespace

PreviewWindow* PreviewWindow::shared()
{
    return sharedWindow;
}

PreviewWindow* PreviewWindow::previewAsset(Asset& asset, TARNUpload_AppDelegate& application, QWidget* parent)
{
    if (!sharedWindow)
        sharedWindow = new PreviewWindow(application, parent);
    sharedWindow->open(asset);
    return sharedWindow;
}

PreviewWindow::PreviewWindow(TARNUpload_AppDelegate& application, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_application(application)
    , m_player(new QMediaPlayer(this))
    , m_audio(new QAudioOutput(this))
    , m_video(new QVideoWidget(this))
    , m_play(new QPushButton(this))
    , m_position(new QSlider(Qt::Horizontal, this))
    , m_controls(new QWidget(this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_video);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(6, 4, 6, 4);
    controls->addWidget(m_play);
    controls->addWidget(m_position, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_video, 1);
    layout->addWidget(m_controls);

    connect(m_play, &QPushButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    // The icon follows the player's state rather than the click, so it also returns to play when
    // the media ends.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        m_play->setIcon(
            style()->standardIcon(state == QMediaPlayer::PlayingState ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    // The slider counts in milliseconds: a clip of 90 seconds gives a range of 0 to 90000.
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { m_position->setRange(0, int(duration)); });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // While the user drags the handle, playback must not pull it back. sliderMoved reports
        // dragging only, so setValue here does not cause a seek.
        if (!m_position->isSliderDown())
            m_position->setValue(int(position));
    });
    connect(m_position, &QSlider::sliderMoved, m_player, [this](int position) { m_player->setPosition(position); });
    connect(m_player, &QMediaPlayer::metaDataChanged, this, &PreviewWindow::fitToVideo);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::open(Asset& asset)
{
    // Reopening the same asset skips the unmarking and just loads it again.
    if (m_asset && m_asset != &asset)
        setNowPlaying(m_asset, false);
    m_asset = &asset;
    setNowPlaying(m_asset, true);
    setWindowTitle(asset.displayName());
    // Must be set before fitToVideo, which chooses the layout by it.
    m_audioOnly = asset.isAudio();
    m_video->setVisible(!m_audioOnly);
    m_player->setSource(QUrl::fromLocalFile(asset.finalFilePath()));
    // The resolution may not be known yet, so this can use the default size; metaDataChanged calls
    // fitToVideo again later.
    fitToVideo();
    show();
    raise();
    activateWindow();
}

void PreviewWindow::fitToVideo()
{
    const int controlsHeight = m_controls->sizeHint().height();
    if (m_audioOnly) {
        setFixedSize(360, controlsHeight);
        return;
    }
    // Without a resolution the size falls back to 320 by 240. A 640 by 360 video gives a window
    // 640 wide and 360 plus the controls high.
    const QSize natural = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    const int width = natural.width() > 0 ? natural.width() : 320;
    const int height = natural.height() > 0 ? natural.height() : 240;
    const QPoint topLeft = pos();
    // An earlier audio asset may have fixed the size, so the limits are widened before resize can
    // take effect.
    setMinimumSize(160, 120);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(width, height + controlsHeight);
    if (isVisible())
        move(topLeft);
}

void PreviewWindow::setNowPlaying(Asset* asset, bool playing)
{
    if (!asset)
        return;
    asset->setIsNowPlayingValue(playing);
    m_application.saveAction();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    m_player->stop();
    // The mark is cleared while m_asset still points to the asset; the pointer is dropped
    // afterwards.
    setNowPlaying(m_asset, false);
    m_asset = nullptr;
    event->accept();
}
