#include "ui/UploadProgressSheet.h"

#include "app/UploadProgressWindowController.h"
#include "core/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The bars count in tenths of a percent, so that a large file moves smoothly.
constexpr int barMaximum = 1000;

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Names are shown letter by letter: a "<b>" in one must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // The layout ignores the width of the text, so a long name is cut off instead of widening the
    // sheet.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

UploadProgressSheet::UploadProgressSheet(QWidget* parent)
    : QDialog(parent)
    , m_assetName(plainLabel(this))
    , m_assetText(plainLabel(this))
    , m_totalText(plainLabel(this))
    , m_assetBar(new QProgressBar(this))
    , m_totalBar(new QProgressBar(this))
    , m_queue(new QListWidget(this))
    , m_cancel(new QPushButton(tarnLocalizedString(QStringLiteral("CancelButtonText")), this))
{
    setObjectName(QStringLiteral("UploadProgressWindow"));
    setWindowTitle(tr("Uploading"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_assetName->setObjectName(QStringLiteral("currentAssetName"));
    m_assetText->setObjectName(QStringLiteral("currentAssetProgress"));
    m_totalText->setObjectName(QStringLiteral("totalAssetProgress"));
    m_assetBar->setObjectName(QStringLiteral("currentProgressIndicator"));
    m_totalBar->setObjectName(QStringLiteral("totalProgressIndicator"));
    m_queue->setObjectName(QStringLiteral("assetController"));
    QFont bold = m_assetName->font();
    bold.setBold(true);
    m_assetName->setFont(bold);
    for (QProgressBar* bar : {m_assetBar, m_totalBar}) {
        bar->setRange(0, barMaximum);
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    m_queue->setSelectionMode(QAbstractItemView::NoSelection);
    m_queue->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_assetName);
    layout->addWidget(m_assetBar);
    layout->addWidget(m_assetText);
    layout->addSpacing(8);
    layout->addWidget(m_totalBar);
    layout->addWidget(m_totalText);
    layout->addSpacing(8);
    auto* queued = new QLabel(tr("Queued"), this);
    layout->addWidget(queued);
    layout->addWidget(m_queue, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Connected to the button itself; the rejected signal of the button box stays unconnected, so
    // one click asks once.
    connect(m_cancel, &QPushButton::clicked, this, &UploadProgressSheet::reject);
    resize(460, 380);
}

void UploadProgressSheet::showAssetName(const QString& name)
{
    m_assetName->setText(name);
}

void UploadProgressSheet::showAssetProgressText(const QString& text)
{
    m_assetText->setText(text);
}

void UploadProgressSheet::showTotalProgressText(const QString& text)
{
    m_totalText->setText(text);
}

void UploadProgressSheet::showProgress(QProgressBar* bar, double percent, bool indeterminate)
{
    if (indeterminate) {
        // An empty range makes Qt draw a busy bar; the next determinate call puts the real range
        // back.
        bar->setRange(0, 0);
        return;
    }
    bar->setRange(0, barMaximum);
    // 33.33 percent becomes 333.3 and then 333; 250 is clamped to 100 and gives 1000; NaN and the
    // infinities give 0.
    const double clamped = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    bar->setValue(int(std::lround(clamped * barMaximum / 100.0)));
}

void UploadProgressSheet::showAssetProgress(double percent, bool indeterminate)
{
    showProgress(m_assetBar, percent, indeterminate);
}

void UploadProgressSheet::showTotalProgress(double percent, bool indeterminate)
{
    showProgress(m_totalBar, percent, indeterminate);
}

void UploadProgressSheet::showQueuedAssets(const QStringList& names)
{
    m_queue->clear();
    m_queue->addItems(names);
}

void UploadProgressSheet::removeQueuedAsset(int index)
{
    // takeItem() hands the item over to the caller, hence the delete; an index out of range gives
    // null, which delete accepts.
    delete m_queue->takeItem(index);
}

void UploadProgressSheet::close()
{
    m_closing = true;
    QDialog::accept();
}

void UploadProgressSheet::reject()
{
    if (m_closing)
        return;
    if (m_controller)
        m_controller->cancelUpload();
}
