/*
 * Runs the model behind format(): load prepares two prompt prefixes as caches, formatted tries
 * them in turn through answer, and FormatRules decides whether a reply replaces the text. load,
 * unload and formatted run on m_queue, so the model, caches and token members they use need no
 * lock; m_opened is also read on the caller's side and has one. Until an open has finished, and
 * again after a close, format hands the text straight back.
 */
#include "formatting/Formatting.hpp"

#include "formatting/FormatRules.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/ThreadNice.hpp"
#include "platform/core/WallClock.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <span>
#include <utility>

namespace veltrin {

namespace {

const QString userTurn = QStringLiteral("<|im_end|>\n<|im_start|>user\n");
const QString assistantTurn = QStringLiteral("<|im_end|>\n<|im_start|>assistant\n");
const QString warmUp = QStringLiteral("so this is is a warm up");

// Bumped whenever what a kept prefix holds would change for the same model
// and tokens.
constexpr QLatin1StringView keptFormat("format-prefix 1");
const QString keptPrefix = QStringLiteral("format-prefix-");
const QString keptSuffix = QStringLiteral(".kv");

// What a kept prefix was made from: the model folder's files and the tokens.
QByteArray prefixKey(const QString& folder, const std::vector<std::int32_t>& ids)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(keptFormat.data(), keptFormat.size()));
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // The zero bytes keep the fields apart, so a file name ending in a digit cannot run into
        // the size after it.
        const QByteArray line = file.fileName().toUtf8() + '\0' + QByteArray::number(file.size()) + '\0'
            + QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + '\n';
        hash.addData(line);
    }
    QFile config(dir.filePath(QStringLiteral("config.json")));
    if (config.open(QIODevice::ReadOnly))
        hash.addData(config.read(1 << 20));
    hash.addData(
        QByteArrayView(reinterpret_cast<const char*>(ids.data()), qsizetype(ids.size() * sizeof(std::int32_t))));
    return hash.result();
}

std::int32_t lastArgmax(const platform::lm::Logits& logits)
{
    return logits.argmax(logits.rows() - 1);
}

} // namespace

// m_queue is the last member declared, so it is made after the members its jobs use and destroyed
// before them; a new member used by those jobs belongs above it.
Formatting::Formatting(platform::lm::Loader loader, QString keptIn)
    : m_loader(std::move(loader))
    , m_keptIn(std::move(keptIn))
{
    // Below capture and recognition, which run at the program's own nice
    // value; the decoder's worker threads are made on this queue's thread and
    // start at its value.
    m_queue.post([] { platform::lowerCurrentThreadPriority(belowCapture); });
}

const QString& Formatting::replyHeader()
{
    static const QString header = QStringLiteral("<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
    return header;
}

QString Formatting::prefix(bool examples)
{
    QString text = QStringLiteral("<|im_start|>system\n") + FormatRules::instructions() + userTurn;
    // Each example ends by opening a user turn, so the next heard text, or the live input, can
    // follow directly.
    if (examples) {
        for (const auto& example : FormatRules::examples())
            text += example.heard + assistantTurn + example.formatted + userTurn;
    }
    return text;
}

std::vector<std::unique_ptr<platform::lm::Cache>> Formatting::evaluate(
    platform::lm::Model& model, const std::vector<std::vector<std::int32_t>>& prompts)
{
    std::vector<std::unique_ptr<platform::lm::Cache>> caches;
    if (prompts.empty())
        return caches;
    // The prompts without examples begin as those with them: their first
    // tokens are evaluated once, in a cache with room for the longest.
    const auto& first = prompts.front();
    // shared starts as the whole first prompt and shrinks to what all have in common. Prompts of
    // 900 and 300 tokens that part after 298 give shared 298 and longest 900: the common cache is
    // asked for 1924 positions, and 602 and 2 tokens remain to be run.
    std::size_t shared = first.size();
    std::size_t longest = 0;
    for (const auto& prompt : prompts) {
        const auto end = first.begin() + std::ptrdiff_t(shared);
        shared = std::size_t(std::mismatch(first.begin(), end, prompt.begin(), prompt.end()).first - first.begin());
        longest = std::max(longest, prompt.size());
    }
    std::unique_ptr<platform::lm::Cache> common;
    if (prompts.size() > 1 && shared > 0) {
        common = model.cache(std::int64_t(longest) + room);
        (void)model.run(std::span(prompts.front()).first(shared), *common, 1);
    }
    for (const auto& prompt : prompts) {
        auto cache = common ? common->copy() : model.cache(std::int64_t(prompt.size()) + room);
        // A copy already holds the shared tokens, so only the tail is run, and a wholly shared
        // prompt needs no pass. Caches come out in the order of the prompts, which load relies on
        // to pair them by index.
        const auto held = std::size_t(cache->length());
        if (held < prompt.size())
            (void)model.run(std::span(prompt).subspan(held), *cache, 1);
        caches.push_back(std::move(cache));
    }
    return caches;
}

QCoro::Task<> Formatting::open(QString folder)
{
    auto body = [this, folder] { load(folder); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<> Formatting::close()
{
    auto body = [this] { unload(); };
    co_await platform::runOn(m_queue, std::move(body));
}

QCoro::Task<Formatting::Result> Formatting::format(QString text, Duration within)
{
    if (!isOpened() || !FormatRules::formats(text))
        co_return Result { text, std::nullopt };
    // Taken before the job is queued, so the time reported includes waiting behind other jobs; the
    // budget starts only when formatted runs.
    const qint64 started = platform::WallClock::shared().millisecondsSince1970();
    auto body = [this, text, within] { return formatted(text, within); };
    QString result = co_await platform::runOn(m_queue, std::move(body));
    const qint64 ended = platform::WallClock::shared().millisecondsSince1970();
    co_return Result { std::move(result), double(ended - started) / 1000.0 };
}

bool Formatting::isOpened() const
{
    const std::lock_guard lock(m_openedLock);
    return m_opened;
}

void Formatting::load(const QString& folder)
{
    if (m_context)
        return;
    platform::lm::Context context = m_loader(folder);
    const auto& tokens = *context.tokens;
    m_reply = tokens.encode(replyHeader(), true);
    m_stop.clear();
    for (const auto& marker : { QStringLiteral("<|im_end|>"), QStringLiteral("<|endoftext|>") }) {
        if (const auto id = tokens.id(marker))
            m_stop.insert(*id);
    }
    std::map<bool, std::unique_ptr<platform::lm::Cache>> prefixes;
    QStringList kept;
    struct Missing {
        bool examples;
        std::vector<std::int32_t> ids;
        QByteArray key;
        QString path;
    };
    std::vector<Missing> missing;
    for (const bool examples : { true, false }) {
        auto ids = tokens.encode(prefix(examples), true);
        QByteArray key = m_keptIn.isEmpty() ? QByteArray() : prefixKey(folder, ids);
        QString path = m_keptIn + QLatin1Char('/') + keptPrefix + QString::fromLatin1(key.toHex()) + keptSuffix;
        kept << QFileInfo(path).fileName();
        std::unique_ptr<platform::lm::Cache> cache;
        if (!key.isEmpty())
            cache = context.model->kept(path, key, std::int64_t(ids.size()) + room);
        // A cache of another length would put the live input at the wrong positions, so such a
        // prefix is evaluated afresh.
        if (cache && cache->length() == std::int64_t(ids.size()))
            prefixes.emplace(examples, std::move(cache));
        else
            missing.push_back({ examples, std::move(ids), std::move(key), std::move(path) });
    }
    std::vector<std::vector<std::int32_t>> prompts;
    for (const Missing& prompt : missing)
        prompts.push_back(prompt.ids);
    auto evaluated = evaluate(*context.model, prompts);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // Only a cache folder that exists or can be made keeps anything;
        // failing to keep costs the next open the evaluation, no more.
        if (!missing[i].key.isEmpty() && QDir().mkpath(m_keptIn))
            (void)context.model->keep(*evaluated[i], missing[i].path, missing[i].key);
        prefixes.emplace(missing[i].examples, std::move(evaluated[i]));
    }
    // QDir takes an empty path as the current directory, so without this test the cleanup would
    // look for files there.
    if (!m_keptIn.isEmpty()) {
        const QDir dir(m_keptIn);
        for (const QString& name : dir.entryList({ keptPrefix + QStringLiteral("*") + keptSuffix }, QDir::Files)) {
            if (!kept.contains(name))
                QFile::remove(dir.filePath(name));
        }
    }
    // Assigned only now, so an error from the loader or the evaluation leaves m_context empty and
    // another open can try again. The warm-up needs both members, as answer gives none without
    // them; m_opened follows last, so format queues nothing until the warm-up is over.
    m_prefixes = std::move(prefixes);
    m_context = std::move(context);
    (void)answer(warmUp, true, platform::ContinuousClock::shared().now() + std::chrono::seconds(60));
    const std::lock_guard lock(m_openedLock);
    m_opened = true;
}

// The flag falls first, so new calls turn back at once; a job already queued behind this one finds
// no context and returns its text.
void Formatting::unload()
{
    {
        const std::lock_guard lock(m_openedLock);
        m_opened = false;
    }
    m_prefixes.clear();
    m_context.reset();
}

QString Formatting::formatted(const QString& text, Duration within)
{
    if (!m_context)
        return text;
    const Duration deadline = platform::ContinuousClock::shared().now() + within;
    // The model and the acceptance test both work on the collapsed text, but a fallback returns
    // `text` with its repeats and spacing intact.
    const QString collapsed = FormatRules::collapse(text);
    try {
        for (const bool examples : { true, false }) {
            const auto reply = answer(collapsed, examples, deadline);
            if (!reply)
                return text;
            if (auto accepted = FormatRules::accepted(*reply, collapsed))
                return *accepted;
        }
    } catch (const std::exception&) {
        // A model that cannot run this input (an id past its vocabulary): the
        // text stays as it was.
    }
    return text;
}

std::optional<QString> Formatting::answer(const QString& input, bool examples, Duration until)
{
    const auto stored = m_prefixes.find(examples);
    if (!m_context || stored == m_prefixes.end())
        return std::nullopt;
    platform::lm::Model& model = *m_context->model;
    const platform::lm::Tokens& tokens = *m_context->tokens;
    const platform::ContinuousClock& clock = platform::ContinuousClock::shared();

    // Decoding appends to the cache and truncates it, so it works on a copy and the stored prefix
    // stays ready for the next text.
    auto cache = stored->second->copy();
    const auto inputIds = tokens.encode(input, false);
    std::vector<std::int32_t> prompt = inputIds;
    prompt.insert(prompt.end(), m_reply.begin(), m_reply.end());
    if (cache->length() + std::int64_t(prompt.size()) > cache->capacity())
        return std::nullopt;
    // The deadline holds inside a pass too: the model gives up between its
    // layers once it has passed.
    const auto late = [&] { return clock.now() >= until; };
    std::optional<platform::lm::Logits> first;
    try {
        first = model.runUntil(prompt, *cache, 1, late);
    } catch (const platform::lm::Interrupted&) {
        return std::nullopt;
    }
    std::int32_t next = lastArgmax(*first);
    // A reply of zero tokens is still a reply, not none, so formatted tests it and can go on to
    // the attempt without examples.
    if (m_stop.count(next))
        return tokens.decode({}, true);

    std::vector<std::int32_t> out;
    qsizetype count = longDraft;
    // At the start of each round next has been chosen but is neither in out nor in the cache. The
    // pass feeds it together with a draft and keeps only the draft tokens the model would have
    // chosen itself.
    while (true) {
        // A prompt of 20 tokens allows about 90 of output, which ends a reply that never reaches a
        // stop token.
        if (out.size() >= 2 * prompt.size() + 50 || clock.now() >= until)
            return std::nullopt;
        out.push_back(next);
        const auto draft = FormatRules::draft(out, inputIds, count);
        std::vector<std::int32_t> step { next };
        step.insert(step.end(), draft.begin(), draft.end());
        const std::int64_t before = cache->length();
        if (before + std::int64_t(step.size()) > cache->capacity())
            return std::nullopt;
        std::optional<platform::lm::Logits> verified;
        try {
            verified = model.runUntil(step, *cache, std::int64_t(step.size()), late);
        } catch (const platform::lm::Interrupted&) {
            return std::nullopt;
        }
        const platform::lm::Logits& logits = *verified;
        // Row i holds the model's choice after step[i], so it is checked against draft[i]. With a
        // draft of a, b, c and rows choosing a, b, x, accepted is 2: out gains a and b, next
        // becomes x, and the cache is cut to before + 3, dropping c.
        std::size_t accepted = 0;
        while (accepted < draft.size() && draft[accepted] == logits.argmax(std::int64_t(accepted)))
            ++accepted;
        out.insert(out.end(), draft.begin(), draft.begin() + qsizetype(accepted));
        // step has one token more than the draft, so this row exists even when the whole draft was
        // accepted, and a completed pass always yields a new token.
        next = logits.argmax(std::int64_t(accepted));
        count = !draft.empty() && accepted == draft.size() ? longDraft : shortDraft;
        // The positions up to the last accepted token depend only on the
        // tokens before them, so they are what a run of just those would give.
        if (accepted < draft.size())
            cache->truncate(before + std::int64_t(accepted) + 1);
        if (m_stop.count(next))
            break;
    }
    return tokens.decode(out, true);
}

} // namespace veltrin
