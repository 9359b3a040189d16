/*
 * Builds a plain main window whose centre is a form of four selectable value labels: link state,
 * head, pings received and ping rate. ShowLinkStatus copies the four strings of a LinkStatusText
 * into them. Closing runs the optional callback and then accepts.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QLabel>

namespace korvane {

namespace {

// Each value shows "-" until the first ShowLinkStatus. The object name lets the label be found by
// name.
QLabel* AddRow(QFormLayout* form, const QString& caption, const QString& objectName) {
    auto* value = new QLabel(QStringLiteral("-"));
    value->setObjectName(objectName);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption, value);
    return value;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Korvane"));
    auto* centre = new QWidget(this);
    auto* form = new QFormLayout(centre);
    QFont big = centre->font();
    // A 10 pt font becomes 15 pt. The labels inherit it once the form places them in the centre
    // widget.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    centre->setFont(big);
    m_state = AddRow(form, QStringLiteral("Link:"), QStringLiteral("linkState"));
    m_head = AddRow(form, QStringLiteral("Head:"), QStringLiteral("headAddress"));
    m_pings = AddRow(form, QStringLiteral("Pings received:"), QStringLiteral("pingsReceived"));
    m_rate = AddRow(form, QStringLiteral("Ping rate:"), QStringLiteral("pingRate"));
    setCentralWidget(centre);
    resize(640, 360);
}

void MainWindow::ShowLinkStatus(const LinkStatusText& status) {
    m_state->setText(status.state);
    m_head->setText(status.head);
    m_pings->setText(status.pings);
    m_rate->setText(status.rate);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_onClose) m_onClose();
    // The close is always accepted; the callback cannot stop it.
    event->accept();
}

}  // namespace korvane
