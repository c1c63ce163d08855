/*
 * Runs a JSON parse on the global thread pool and passes its value or exception to the caller's
 * future.
 */
#include "core/background_json.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace kelmora::json {

QFuture<Json> parseInBackground(QString text)
{
    // QPromise is move-only; sharing it by pointer keeps the lambda copyable.
    auto promise = std::make_shared<QPromise<Json>>();
    QFuture<Json> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, text = std::move(text)] {
        try {
            promise->addResult(parse(text));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace kelmora::json
