#include "SchemeContent.h"

#include "widgets/ProgramPictures.h"

#include <algorithm>
#include <cstring>

namespace SchemeContent {
namespace {

const char kSplashPrefix[] =
    "<html><head><title>loading</title></head><body style=\"padding:0;margin:0;\"><div style=\"height:100%;"
    "width:100%;position:fixed;left:0;top:0;display:table;\"><div style=\"width: 100%;display: table-cell;"
    "vertical-align: middle;text-align: center;\"><img src=\"kepnar://client/loading.gif\"><meta charset=\"UTF-8\">"
    "<meta http-equiv=\"refresh\" content=\"0; url=";
const char kClosingMark[] = "\">";
const char kFailurePrefix[] =
    "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" /><title>title</title></head>"
    "<body style=\"padding:0;margin:0;\"><div style=\"height:100%;width:100%;position:fixed;left:0;top:0;"
    "display:table;\"><div style=\"width: 100%;display: table-cell;vertical-align: middle;text-align: center;\">";
const char kFailureMessage[] = "打开Orvanta主页失败</br>请确认网络地址配置正确!";
const char kCommonSuffix[] = "</div></div></body></html>";

} // namespace

std::optional<Page> PageFor(const std::string& url, const std::string& portalAddressUtf8,
                            const std::string& animation)
{
    // The first match wins, so a URL containing both names gets the splash page. The portal
    // address is inserted as it is into the refresh content, and kClosingMark ends that attribute.
    if (url.find("Splash.html") != std::string::npos)
        return Page{kSplashPrefix + portalAddressUtf8 + kClosingMark + kCommonSuffix, "text/html"};
    if (url.find("failed.html") != std::string::npos)
        return Page{std::string(kFailurePrefix) + kFailureMessage + kCommonSuffix, "text/html"};
    // Without animation bytes, loading.gif gets no page at all.
    if (url.find("loading.gif") != std::string::npos && !animation.empty())
        return Page{animation, "image/gif"};
    return std::nullopt;
}

std::string LoadingAnimation()
{
    QByteArray bytes = ProgramPictures::LoadingAnimation();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool Reader::Read(char* buffer, size_t capacity, size_t& bytesRead)
{
    bytesRead = 0;
    // Once the body is used up it returns false with zero bytes. A 10000-byte body read with
    // capacity 4096, for example, gives 4096, 4096 and 1808 bytes, and then false.
    if (m_offset >= m_body.size())
        return false;
    bytesRead = std::min(capacity, m_body.size() - m_offset);
    std::memcpy(buffer, m_body.data() + m_offset, bytesRead);
    m_offset += bytesRead;
    return true;
}

} // namespace SchemeContent
