/*
 * Turns the JSON of a release listing into lists of installable versions and picks download
 * addresses from them. The bytes pass through TreeBuilder into a tree owned by a ReleaseDocument,
 * and the parsers walk that tree by index. For a live listing the parsers run inside the reader
 * given to FetchReleaseListing; for a cached one FromCache calls them on the stored body. What is
 * wrong with a listing travels as vyo::Error: the parsers let it through, while the functions that
 * read the cache log or skip it.
 */
#include "Releases.h"

#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "releases/ListingCache.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vyo {

using Json = nlohmann::json;

// Defined here and only declared in the header, so files that include the header do not need
// nlohmann's.
struct ReleaseDocument::Data
{
    Json root;
};

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw Error(QStringLiteral("Release listing: ") + what);
}

// "a string", "an object", "null", ...
QString Kind(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return QStringLiteral("a number");
    case Json::value_t::string:
        return QStringLiteral("a string");
    case Json::value_t::array:
        return QStringLiteral("an array");
    case Json::value_t::object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("not a JSON value");
    }
}

QString Quoted(const char *member)
{
    return u'"' + QString::fromUtf8(member) + u'"';
}

// Builds the document tree like nlohmann's own parser, except that a number
// with a fraction or exponent keeps its literal text (as a string node): a
// number read as text is its literal, and the tree is only ever read as text
// where numbers may stand.
class TreeBuilder
{
public:
    using string_t = Json::string_t;

    // Moves the tree out, so it is good for one call, after a parse that succeeded.
    Json take() { return std::move(root_); }
    const std::string &error() const { return error_; }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    // The parsed double is ignored: 1.50 is stored as the string "1.50", where dumping the double
    // would give 1.5. An integer too large for 64 bits also arrives here and keeps its digits.
    bool number_float(Json::number_float_t, const string_t &literal) { return add(Json(literal)); }
    bool string(string_t &value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    // The parser reports a member's name before its value, so the slot made here is where the next
    // call of place writes. Objects are std::map based, so adding further members does not move
    // the slot.
    bool key(string_t &name)
    {
        // A repeated member name keeps its last value.
        slot_ = &(*stack_.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    // Returning false ends the parse and makes sax_parse return false; the message is kept for the
    // ReleaseDocument constructor.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        error_ = e.what();
        return false;
    }

private:
    // Stores a value where the parser stands: as the root, at the end of the open array, or in the
    // slot of the last key. For [{"a":1}] the array becomes root_, the object is appended to it,
    // and 1 goes into the slot of "a". The result points at the stored value, not at the argument,
    // because open must keep the address inside the tree.
    Json *place(Json &&value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json &parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool add(Json &&value)
    {
        place(std::move(value));
        return true;
    }
    bool open(Json &&container)
    {
        // Appending to an array may move its elements, but no pointer to one is held then: a
        // nested container is popped before its next sibling is added.
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool close()
    {
        stack_.pop_back();
        return true;
    }

    Json root_;
    // The containers still open, outermost first. The pointers lead into root_ and own nothing.
    std::vector<Json *> stack_;
    // Meaningful only between a key and its value; a nested object overwrites it, and the next key
    // of the outer object sets it again.
    Json *slot_ = nullptr;
    std::string error_;
};

// The text of a JSON string, number or boolean; nothing for other values.
std::optional<QString> AsText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        // Trees from TreeBuilder have only integers here, since it stores other numbers as
        // strings; dump gives their decimal digits.
        return QString::fromStdString(value.dump());
    default:
        return std::nullopt;
    }
}

QString ReleaseName(qsizetype release)
{
    return QStringLiteral("release %1").arg(release);
}

QString AssetName(qsizetype release, qsizetype asset)
{
    return QStringLiteral("asset %1 of release %2").arg(asset).arg(release);
}

} // namespace

ReleaseDocument::ReleaseDocument(const QByteArray &json)
    : data_(std::make_unique<Data>())
{
    TreeBuilder builder;
    // The parser is strict by default, so anything but whitespace after the closing bracket is an
    // error too.
    const bool parsed = Json::sax_parse(json.cbegin(), json.cend(), &builder);
    if (!parsed) {
        std::string reason = builder.error();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        if (const auto tagEnd = reason.find("] ");
            reason.starts_with("[json.exception.") && tagEnd != std::string::npos)
            reason.erase(0, tagEnd + 2);
        Fail(QStringLiteral("not valid JSON: ") + QString::fromStdString(reason));
    }
    data_->root = builder.take();
    // Once this check passes the root is an array, which releaseCount and ReleaseAt rely on when
    // they count and index it.
    if (!data_->root.is_array())
        Fail(QStringLiteral("the document is %1, not an array of releases").arg(Kind(data_->root)));
}

// Defaulted here, where Data is complete, because unique_ptr needs the full type to delete it.
ReleaseDocument::~ReleaseDocument() = default;
// A moved-from document has a null data_, so it may only be destroyed or assigned to.
ReleaseDocument::ReleaseDocument(ReleaseDocument &&) noexcept = default;
ReleaseDocument &ReleaseDocument::operator=(ReleaseDocument &&) noexcept = default;

namespace {

const Json &ReleaseAt(const Json &root, qsizetype release)
{
    // The range is tested first because operator[] on a const array does not check it. The
    // reference returned points into the tree and lasts no longer than the document's data.
    if (release < 0 || static_cast<std::size_t>(release) >= root.size())
        Fail(QStringLiteral("there is no %1").arg(ReleaseName(release)));
    const Json &value = root[static_cast<std::size_t>(release)];
    if (!value.is_object())
        Fail(QStringLiteral("%1 is %2, not an object").arg(ReleaseName(release), Kind(value)));
    return value;
}

const Json &AssetsOf(const Json &root, qsizetype release)
{
    const Json &object = ReleaseAt(root, release);
    const auto it = object.find("assets");
    if (it == object.end())
        Fail(QStringLiteral("%1 has no \"assets\"").arg(ReleaseName(release)));
    if (!it->is_array())
        Fail(QStringLiteral("\"assets\" of %1 is %2, not an array").arg(ReleaseName(release), Kind(*it)));
    return *it;
}

} // namespace

qsizetype ReleaseDocument::releaseCount() const
{
    return static_cast<qsizetype>(data_->root.size());
}

QString ReleaseDocument::releaseText(qsizetype release, const char *member) const
{
    const Json &object = ReleaseAt(data_->root, release);
    const auto it = object.find(member);
    if (it == object.end())
        Fail(QStringLiteral("%1 has no %2").arg(ReleaseName(release), Quoted(member)));
    std::optional<QString> text = AsText(*it);
    if (!text)
        Fail(QStringLiteral("%1 of %2 is %3, not text").arg(Quoted(member), ReleaseName(release), Kind(*it)));
    return *std::move(text);
}

qsizetype ReleaseDocument::assetCount(qsizetype release) const
{
    return static_cast<qsizetype>(AssetsOf(data_->root, release).size());
}

ReleaseAsset ReleaseDocument::asset(qsizetype release, qsizetype asset) const
{
    const Json &assets = AssetsOf(data_->root, release);
    if (asset < 0 || static_cast<std::size_t>(asset) >= assets.size()) {
        // An empty array gets its own message whatever the index; ParseEduReleases meets it for a
        // release without assets.
        if (assets.empty())
            Fail(QStringLiteral("%1 has no assets").arg(ReleaseName(release)));
        Fail(QStringLiteral("%1 has no asset %2").arg(ReleaseName(release)).arg(asset));
    }
    const Json &object = assets[static_cast<std::size_t>(asset)];
    if (!object.is_object())
        Fail(QStringLiteral("%1 is %2, not an object").arg(AssetName(release, asset), Kind(object)));

    const auto url = object.find("browser_download_url");
    if (url == object.end())
        Fail(QStringLiteral("%1 has no \"browser_download_url\"").arg(AssetName(release, asset)));
    std::optional<QString> urlText = AsText(*url);
    if (!urlText) {
        Fail(QStringLiteral("\"browser_download_url\" of %1 is %2, not text")
                 .arg(AssetName(release, asset), Kind(*url)));
    }

    ReleaseAsset result{*std::move(urlText), std::nullopt};
    // The digest is optional: anything but a string counts as none.
    if (const auto digest = object.find("digest"); digest != object.end() && digest->is_string())
        result.Digest = QString::fromStdString(digest->get_ref<const std::string &>());
    return result;
}

// Nothing is caught here, so one release that does not read fails the whole list instead of
// shortening it.
ReleaseList ParseRexReleases(const QByteArray &json)
{
    const ReleaseDocument document(json);
    ReleaseList list;
    for (qsizetype r = 0; r < document.releaseCount(); ++r) {
        // The name is read, and must be text, even for a release without a REX asset.
        const QString name = document.releaseText(r, "name");
        const qsizetype assets = document.assetCount(r);
        for (qsizetype a = 0; a < assets; ++a) {
            // The asset is read in full before its file name is known, so one without an address
            // raises even if it is not the REX archive.
            ReleaseAsset asset = document.asset(r, a);
            if (LastPathSegment(asset.Url) == u"REX.7z")
                list.push_back(ReleaseEntry{name, std::move(asset.Url), std::move(asset.Digest)});
        }
    }
    return list;
}

ReleaseList ParseEduReleases(const QByteArray &json)
{
    const ReleaseDocument document(json);
    ReleaseList list;
    for (qsizetype r = 0; r < document.releaseCount(); ++r) {
        QString name = document.releaseText(r, "name");
        // Asset 0 must exist: a single release with an empty "assets" array makes the whole EDU
        // list fail.
        ReleaseAsset first = document.asset(r, 0);
        list.push_back(ReleaseEntry{std::move(name), std::move(first.Url), std::move(first.Digest)});
    }
    return list;
}

QString SelectReleaseUrl(const ReleaseList &list, const QString &selectedName)
{
    if (list.empty())
        throw Error(QStringLiteral("The release list is empty: there is no version to install."));
    QString url = list.front().Url;
    if (!selectedName.isEmpty()) {
        for (const ReleaseEntry &entry : list) {
            // The loop goes on after a match so that the last one wins. With A at u1, B at u2 and
            // A at u3, selecting A gives u3, and selecting C gives u1. SelectRelease finds the
            // matching entry by searching from the back, so the two must change together.
            if (entry.Name == selectedName)
                url = entry.Url;
        }
    }
    return url;
}

std::vector<QString> CachedAssetUrls()
{
    std::vector<QString> urls;
    for (const QByteArray &body : CachedListingBodies()) {
        // Errors are caught at three depths, so a bad asset costs one address, a bad release its
        // own assets and a bad listing only itself.
        try {
            const ReleaseDocument document(body);
            for (qsizetype r = 0; r < document.releaseCount(); ++r) {
                qsizetype assets = 0;
                try {
                    assets = document.assetCount(r);
                } catch (const Error &) {
                    continue; // a release without assets names no download
                }
                for (qsizetype a = 0; a < assets; ++a) {
                    try {
                        urls.push_back(document.asset(r, a).Url);
                    } catch (const Error &) {
                        // neither does an asset without an address
                    }
                }
            }
        } catch (const Error &error) {
            // Only the ReleaseDocument constructor leads here, since errors from assetCount and
            // asset are caught inside the loops.
            log::Warning(QStringLiteral("Cached listing not read: %1").arg(error.message()));
        }
    }
    return urls;
}

namespace {

// Only the repository is fixed for REX: its owner is asked of endpoints::RexOwner() at each use,
// while EDU has both as constants. Owner and repository also form the cache's file names, so after
// a change the listing kept under the former name is no longer found.
const QString RexRepository = QStringLiteral("rex");
const QString EduOwner = QStringLiteral("Veyra-Online-Team");
const QString EduRepository = QStringLiteral("vyo-edu");

// The list a cached listing gives, if there is one that reads.
std::optional<ReleaseList> FromCache(const QString &owner, const QString &repository,
                                     ReleaseList (*parse)(const QByteArray &))
{
    // A listing that is absent and one that does not read both give nullopt, but one that reads
    // without a matching entry gives an empty list, so callers can tell the cases apart.
    const std::optional<CachedListingFile> cached = CachedListing(owner, repository);
    if (!cached)
        return std::nullopt;
    try {
        return parse(cached->body);
    } catch (const Error &error) {
        log::Warning(QStringLiteral("Cached listing of %1/%2 not used: %3").arg(owner, repository, error.message()));
        return std::nullopt;
    }
}

} // namespace

// Must name the same pair as GetRexVersions, because an early answer stands in only for the
// repository it was requested for.
ListingSource RexListingSource()
{
    return {endpoints::RexOwner(), RexRepository};
}

ListingSource EduListingSource()
{
    return {EduOwner, EduRepository};
}

ReleaseList GetRexVersions()
{
    ReleaseList list;
    // The reader may run twice, when a cached body does not read and the listing is requested
    // again. Each run assigns the whole list, so nothing of an earlier one remains. An error from
    // the parser must leave the lambda, as that is what keeps an unreadable body out of the cache.
    FetchReleaseListing(endpoints::RexOwner(), RexRepository,
                        [&list](const QByteArray &body) { list = ParseRexReleases(body); });
    return list;
}

// A listing without releases gives an empty list and no error here; SelectReleaseUrl is what
// raises on it.
ReleaseList GetEduVersions()
{
    ReleaseList list;
    FetchReleaseListing(EduOwner, EduRepository, [&list](const QByteArray &body) { list = ParseEduReleases(body); });
    return list;
}

// Makes no request. Using the same parser as GetRexVersions keeps the rules for choosing assets
// equal for live and cached listings.
std::optional<ReleaseList> CachedRexVersions()
{
    return FromCache(endpoints::RexOwner(), RexRepository, ParseRexReleases);
}

std::optional<ReleaseList> CachedEduVersions()
{
    return FromCache(EduOwner, EduRepository, ParseEduReleases);
}

} // namespace vyo
