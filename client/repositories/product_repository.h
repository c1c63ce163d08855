#pragma once

#include "models/product.h"
#include "services/api_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelmora {

// The back end's product resource. Holds only the API client; each operation
// is one request. Errors of the API client and of Product::fromJson pass
// through unchanged; an answer of the wrong shape (also the empty outcome
// after a 401, where the answer is read) raises AppException.
// A write sent with If-Match was refused (412): another till changed the
// product since it was loaded. Carries the product as the back end holds it.
class ProductChangedError : public AppException
{
public:
    explicit ProductChangedError(Product current);
    const Product &current() const { return m_current; }

private:
    Product m_current;
};

class ProductRepository
{
public:
    explicit ProductRepository(std::shared_ptr<ApiService> api);

    // GET products with the given query; the products of `data`, in order.
    QCoro::Task<QList<Product>> getAllProducts(ApiService::QueryParams queryParams);
    // POST products; the created product.
    QCoro::Task<Product> addProduct(Product product);
    // PUT products/<id>; the stored product. A product without id is refused
    // before anything is sent. With the product's version, only that version
    // is overwritten (If-Match); else ProductChangedError.
    QCoro::Task<Product> updateProduct(Product product);
    // DELETE products/<id>; the answer is not read.
    QCoro::Task<> deleteProduct(QString id);
    // PUT products/<id>/stock with {"stock": n}, an absolute count; the
    // stored product when the answer carries it. With `version`, only that
    // version is overwritten (If-Match); else ProductChangedError.
    QCoro::Task<std::optional<Product>> updateStock(QString id, qint64 stock,
                                                    std::optional<qint64> version = std::nullopt);

private:
    std::shared_ptr<ApiService> m_api;
};

} // namespace kelmora
