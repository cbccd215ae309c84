/*
 * Creates and serves the views of the embedded browser. Each view gets a WebPage whose events
 * route load failures, popup requests and console lines back into this handler. One main browser
 * is kept, and CreateBrowser replaces it. Popups are top-level windows tracked through QPointer,
 * so closed ones drop out and the rest are deleted with the handler. Console lines carrying the
 * message token become named messages, of which only the minimise message acts. A failed load of
 * the portal address loads the failure page, and a download is offered a path in Documents and
 * cancelled when none is chosen.
 */
#include "WebHandler.h"

#include "PageFunctions.h"
#include "WebPage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

Q_LOGGING_CATEGORY(lcBrowser, "orvanta.browser", QtWarningMsg)

const char kFailurePage[] = "kepnar://client/failed.html";

// Only one slash is removed, so "x//" compares as "x/".
void DropOneTrailingSlash(std::string& text)
{
    if (!text.empty() && text.back() == '/')
        text.pop_back();
}

} // namespace

WebHandler::WebHandler(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment))
{
    if (m_environment.profile != nullptr)
        connect(m_environment.profile, &QWebEngineProfile::downloadRequested, this, &WebHandler::OnBeforeDownload);
}

WebHandler::~WebHandler()
{
    // Pages must be gone before the engine's profile; popups have no parent that would take them.
    for (const QPointer<QWebEngineView>& popup : m_popups)
        delete popup.data();
}

QWebEngineView* WebHandler::NewView(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    PageEvents events{[this](QWebEnginePage* page, const std::string& url) { OnLoadError(page, url); },
                      [this] { return CreatePopup()->page(); },
                      [this](const QString& line) { return OnConsoleLine(line); }};
    // The page is a child of its view and goes with it.
    view->setPage(new WebPage(m_environment.profile, std::move(events), view));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->settings()->setDefaultTextEncoding(QStringLiteral("UTF-8"));
    return view;
}

QWebEngineView* WebHandler::CreateBrowser(QWidget* host, const QString& startUrl)
{
    if (m_environment.profile == nullptr)
        return nullptr; // no engine: the browser area stays empty
    // The previous main browser is deleted first, so at most one exists; on the first call
    // m_browser is null.
    delete m_browser;
    m_browser = NewView(host);
    m_browser->setGeometry(host->rect());
    m_browser->load(QUrl(startUrl));
    m_browser->show();
    return m_browser;
}

QWebEngineView* WebHandler::CreatePopup()
{
    QWebEngineView* popup = NewView(nullptr);
    // Closing deletes the popup and its QPointer turns null, so removeAll(nullptr) prunes closed
    // popups before the new one is added.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    m_popups.removeAll(nullptr);
    m_popups.append(popup);
    // A page's own close request closes its window, which then deletes it.
    connect(popup->page(), &QWebEnginePage::windowCloseRequested, popup, &QWidget::close);
    popup->resize(800, 600);
    popup->show();
    return popup;
}

bool WebHandler::OnConsoleLine(const QString& line)
{
    // A line without the message token returns false and gets the page's default console handling.
    std::optional<std::string> name = PageFunctions::MessageName(line.toStdString(), m_environment.messageToken);
    if (!name)
        return false;
    // Any line with the token is taken, even one with an unknown name, because the result is
    // ignored.
    OnProcessMessageReceived(*name);
    return true;
}

bool WebHandler::OnProcessMessageReceived(const std::string& name)
{
    if (name != PageFunctions::kMinimiseMessage)
        return false;
    if (m_environment.minimiseMainWindow)
        m_environment.minimiseMainWindow();
    return true;
}

bool WebHandler::IsPortalAddress(std::string failedUrlUtf8, std::string portalAddressUtf8)
{
    DropOneTrailingSlash(failedUrlUtf8);
    DropOneTrailingSlash(portalAddressUtf8);
    return failedUrlUtf8 == portalAddressUtf8;
}

void WebHandler::OnLoadError(QWebEnginePage* page, const std::string& failedUrlUtf8)
{
    std::string portal = m_environment.portalAddressUtf8 ? m_environment.portalAddressUtf8() : std::string();
    // Only a failure of the portal page itself leads to the failure page; other failed loads are
    // left alone.
    if (page != nullptr && IsPortalAddress(failedUrlUtf8, portal)) {
        // The query is removed from the logged address.
        qCWarning(lcBrowser) << "the portal" << QUrl(QString::fromStdString(failedUrlUtf8)).toString(QUrl::RemoveQuery)
                             << "could not be loaded";
        page->load(QUrl(QString::fromLatin1(kFailurePage)));
    }
}

QString WebHandler::DocumentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When there is no Documents location or it cannot be created, the bare suggested name is
    // proposed.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return folder;
}

QString WebHandler::DownloadPath(const QString& documentsFolder, const QString& suggestedName)
{
    if (documentsFolder.isEmpty())
        return suggestedName;
    return documentsFolder + QLatin1Char('/') + suggestedName;
}

void WebHandler::OnBeforeDownload(QWebEngineDownloadRequest* download)
{
    QString proposed = DownloadPath(DocumentsFolder(), download->suggestedFileName());
    // A chooseSavePath hook, when set, replaces the save dialog. The dialog's parent is m_browser,
    // which may be null.
    QString chosen = m_environment.chooseSavePath ? m_environment.chooseSavePath(proposed)
                                                  : QFileDialog::getSaveFileName(m_browser, QString(), proposed);
    // An empty choice, such as a cancelled dialog, cancels the download.
    if (chosen.isEmpty()) {
        download->cancel();
        return;
    }
    QFileInfo target(chosen);
    // The chosen path is split into the folder and the file name the download uses.
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}
