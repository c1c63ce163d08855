/*
 * Backs the form that adds or edits a product. start() takes the product once and fills the field
 * texts; after that the setters change them, and changed() tells the screen to read the properties
 * again. A save checks the texts, parses the attributes, builds a Product and awaits the provider,
 * then reports the outcome. The provider's own changed() is passed on because isLoading() and
 * errorMessage() read from it. The form may be destroyed while a save is waiting, so the code
 * after the wait reaches it through a guarded pointer.
 */
#include "ui/screens/products/add_product_screen_state.h"

#include "core/errors.h"
#include "core/transient_messages.h"
#include "providers/product_provider.h"
#include "repositories/product_repository.h"

#include <QDateTime>

#include <cmath>
#include <exception>

namespace kelmora {

namespace {

const QString kDatePattern = QStringLiteral("yyyy-MM-dd");

// An empty field is saved as no value rather than as an empty text; spaces count as text.
std::optional<QString> presentOrNone(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The calendar day of a date-time as held (no conversion between UTC and
// local time), the day its "yyyy-MM-dd" text shows.
QDate dayOf(const DateTime &value)
{
    return value.toQDateTime().date();
}

} // namespace

AddProductScreenState::AddProductScreenState(QObject *parent) : QObject(parent) {}

AddProductScreenState::~AddProductScreenState()
{
    disconnect(m_providerWatch);
}

// Runs once QML has set the initial properties, so m_product holds what the screen passed.
void AddProductScreenState::componentComplete()
{
    start(m_product);
}

void AddProductScreenState::start(std::optional<Product> product)
{
    // A second start would overwrite what the user has typed.
    if (m_started)
        return;
    m_started = true;
    m_product = std::move(product);
    m_isEditing = m_product.has_value();
    if (m_product)
        fillFrom(*m_product);
    emit changed();
}

// Sets the fields directly and emits nothing; callers emit changed() once afterwards. The expiry
// text and m_selectedExpiryDate are set together, as the save sends the latter.
void AddProductScreenState::fillFrom(const Product &p)
{
    _nameController = p.name();
    _priceController = priceText(p.price());
    _stockController = QString::number(p.stock());
    _skuController = p.skuText();
    _categoryController = p.categoryText();
    _descriptionController = p.descriptionText();
    _attributesController = p.attributesText();
    _expiryDateController = p.expiryDateText();
    m_selectedExpiryDate = p.expiryDate();
}

void AddProductScreenState::setProductProvider(ProductProvider *provider)
{
    if (m_provider == provider)
        return;
    // On the first call the connection is still empty, and disconnecting it has no effect.
    disconnect(m_providerWatch);
    m_provider = provider;
    if (provider)
        m_providerWatch = connect(provider, &StateObject::changed, this, &AddProductScreenState::changed);
    emit providerChanged();
    emit changed();
}

QVariant AddProductScreenState::productValue() const
{
    return m_product ? QVariant::fromValue(*m_product) : QVariant();
}

void AddProductScreenState::setProductValue(const QVariant &value)
{
    if (m_started)
        return;
    // Any other type, undefined included, means a new product. No signal is needed here, as
    // start() emits changed().
    if (value.metaType() == QMetaType::fromType<Product>())
        m_product = value.value<Product>();
    else
        m_product.reset();
}

void AddProductScreenState::setField(QString &field, const QString &text)
{
    // An equal text emits nothing, so a field bound both ways does not echo its own change.
    if (field == text)
        return;
    field = text;
    emit changed();
}

void AddProductScreenState::setName(const QString &text) { setField(_nameController, text); }
void AddProductScreenState::setPrice(const QString &text) { setField(_priceController, text); }
void AddProductScreenState::setStock(const QString &text) { setField(_stockController, text); }
void AddProductScreenState::setSku(const QString &text) { setField(_skuController, text); }
void AddProductScreenState::setCategory(const QString &text) { setField(_categoryController, text); }
void AddProductScreenState::setDescription(const QString &text) { setField(_descriptionController, text); }
void AddProductScreenState::setAttributes(const QString &text) { setField(_attributesController, text); }

bool AddProductScreenState::isLoading() const
{
    return m_saving || (m_provider && m_provider->isLoading());
}

QString AddProductScreenState::errorMessage() const
{
    return m_provider ? m_provider->errorMessageText() : QString();
}

QDate AddProductScreenState::pickerFirstDate() const
{
    // Worked out anew on each call, so the range moves with the present day.
    return QDateTime::currentDateTime().addDays(-kPickerDaysBack).date();
}

QDate AddProductScreenState::pickerLastDate() const
{
    return QDateTime::currentDateTime().addDays(kPickerDaysAhead).date();
}

QDate AddProductScreenState::pickerInitialDate() const
{
    if (!m_selectedExpiryDate)
        return QDate::currentDate();
    const QDate day = dayOf(*m_selectedExpiryDate);
    // The invalid date stands for "no day selected"; pickerInitialDay() turns it into an empty
    // text.
    if (day < pickerFirstDate() || day > pickerLastDate())
        return {};
    return day;
}

QDate AddProductScreenState::pickerOpeningMonth() const
{
    const QDate initial = pickerInitialDate();
    // An invalid date comes back only when an expiry date is set, so the dereference below has a
    // value. A date 2000 days back lies before the range and opens the month of the day 1825 days
    // back.
    if (initial.isValid())
        return QDate(initial.year(), initial.month(), 1);
    // An expiry date outside the range: the month of the nearest end.
    const QDate day = dayOf(*m_selectedExpiryDate);
    const QDate nearest = day < pickerFirstDate() ? pickerFirstDate() : pickerLastDate();
    return QDate(nearest.year(), nearest.month(), 1);
}

QString AddProductScreenState::pickerFirstDay() const
{
    return pickerFirstDate().toString(Qt::ISODate);
}

QString AddProductScreenState::pickerLastDay() const
{
    return pickerLastDate().toString(Qt::ISODate);
}

QString AddProductScreenState::pickerInitialDay() const
{
    const QDate day = pickerInitialDate();
    return day.isValid() ? day.toString(Qt::ISODate) : QString();
}

QString AddProductScreenState::pickerOpeningMonthText() const
{
    return pickerOpeningMonth().toString(Qt::ISODate);
}

QString AddProductScreenState::validateName(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Please enter a product name");
    return {};
}

QString AddProductScreenState::validatePrice(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Please enter a price");
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return QStringLiteral("Please enter a valid positive number");
    return {};
}

QString AddProductScreenState::validateStock(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Please enter stock quantity");
    bool ok = false;
    // "2.5" and numbers too large for 64 bits fail the conversion; "0" passes, unlike in the
    // price.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < 0)
        return QStringLiteral("Please enter a valid non-negative integer");
    return {};
}

Json AddProductScreenState::parseAttributes(const QString &text)
{
    if (text.isEmpty())
        return Json();
    // A parse error is thrown on to saveProduct(), which shows it and stops before anything is
    // sent.
    Json value = json::parse(text);
    json::requireObject(value, "attributes");
    return value;
}

QString AddProductScreenState::priceText(double price)
{
    // The JSON writer's shortest round-trip form, which keeps ".0" on whole
    // numbers.
    return json::dump(Json(price));
}

bool AddProductScreenState::validateForm()
{
    // The checks all run before the result is formed, so each faulty field shows its message at
    // the same time.
    m_nameError = validateName(_nameController);
    m_priceError = validatePrice(_priceController);
    m_stockError = validateStock(_stockController);
    emit changed();
    return m_nameError.isEmpty() && m_priceError.isEmpty() && m_stockError.isEmpty();
}

// Call after validateForm() has passed: the conversions here do not check for failure, and an
// unreadable price would become 0.
Product AddProductScreenState::buildProduct(Json attributes) const
{
    Product::Optional optional;
    if (m_isEditing && m_product) {
        optional.id = m_product->id();
        // Written only over the version the form was filled from.
        optional.version = m_product->version();
    }
    optional.sku = presentOrNone(_skuController);
    optional.category = presentOrNone(_categoryController);
    optional.description = presentOrNone(_descriptionController);
    // Null comes from an empty attributes field and leaves the product without attributes.
    if (!attributes.is_null())
        optional.attributes = std::make_shared<const Json>(std::move(attributes));
    optional.expiryDate = m_selectedExpiryDate;
    return Product(_nameController, _priceController.toDouble(), _stockController.toLongLong(nullptr, 10),
                   std::move(optional));
}

QCoro::Task<bool> AddProductScreenState::saveProduct()
{
    if (!validateForm())
        co_return false;

    Json attributes;
    try {
        attributes = parseAttributes(_attributesController);
    } catch (...) {
        TransientMessages::instance()->showDefault(QStringLiteral("Invalid Attributes JSON: ")
                                                   + errorText(std::current_exception()));
        co_return false;
    }

    // The product and the mode are fixed before the first wait, so typing during the save does not
    // alter what is sent or which message is shown.
    const Product product = buildProduct(std::move(attributes));
    const bool editing = m_isEditing;
    // The state object this save goes through, held until it ends even if
    // the registry replaces it meanwhile.
    QPointer<ProductProvider> provider = m_provider;
    if (!provider) {
        TransientMessages::instance()->showFailure(QStringLiteral("Operation failed: ")
                                                   + QStringLiteral("The product state is not available."));
        co_return false;
    }
    const auto keep = provider->keepAlive();
    // The form can be gone when the wait ends; from there on members are reached only through this
    // pointer, after a check.
    QPointer<AddProductScreenState> self = this;
    m_saving = true;
    emit changed();

    // The exception is kept so that the loading state is cleared first, whether the save worked or
    // not.
    std::exception_ptr failure;
    try {
        if (editing)
            co_await provider->updateProduct(product);
        else
            co_await provider->addProduct(product);
    } catch (...) {
        failure = std::current_exception();
    }

    if (self) {
        self->m_saving = false;
        emit self->changed();
    }
    if (failure) {
        // Another till saved this product first: the form shows the back
        // end's version now, to be changed again and saved over it.
        try {
            // Thrown again to sort it by type; anything but a ProductChangedError falls through to
            // the general message below.
            std::rethrow_exception(failure);
        } catch (const ProductChangedError &changed) {
            if (self) {
                // Replacing m_product also replaces the version buildProduct() sends. If the form
                // was filled from version 3 and the provider reports 4, the next save carries 4.
                // The texts typed so far are overwritten.
                self->m_product = changed.current();
                self->fillFrom(changed.current());
                emit self->changed();
            }
            TransientMessages::instance()->showFailure(changed.message());
            co_return false;
        } catch (...) {
        }
        // The provider's recorded message comes first; the exception's own text is used when that
        // is empty.
        const QString recorded = provider ? provider->errorMessageText() : QString();
        TransientMessages::instance()->showFailure(QStringLiteral("Operation failed: ")
                                                   + (recorded.isEmpty() ? errorText(failure) : recorded));
        co_return false;
    }
    TransientMessages::instance()->showSuccess(editing ? QStringLiteral("Product updated successfully!")
                                                       : QStringLiteral("Product added successfully!"));
    // Comes last because closing may destroy the form; nothing of it is used afterwards.
    if (self)
        emit self->closeRequested();
    co_return true;
}

void AddProductScreenState::_saveProduct()
{
    // A second press during a save, or while the provider is loading, does nothing. saveProduct()
    // has no such check itself.
    if (isLoading())
        return;
    saveProduct();
}

void AddProductScreenState::_selectExpiryDate()
{
    emit datePickerRequested();
}

void AddProductScreenState::pickExpiryDate(int year, int month, int day)
{
    pickExpiryDate(QDate(year, month, day));
}

void AddProductScreenState::pickExpiryDate(const QDate &date)
{
    // Parts that form no real day, such as February 30, give an invalid QDate and are dropped here
    // as well.
    if (!date.isValid() || date < pickerFirstDate() || date > pickerLastDate())
        return;
    const DateTime picked = DateTime::localDate(date.year(), date.month(), date.day());
    // Picking the same day again changes nothing and emits no signal.
    if (m_selectedExpiryDate && *m_selectedExpiryDate == picked)
        return;
    m_selectedExpiryDate = picked;
    // The text is written with the date, so the field shows the day that will be saved.
    _expiryDateController = picked.format(kDatePattern);
    emit changed();
}

} // namespace kelmora
