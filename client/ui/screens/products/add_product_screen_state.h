#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelmora {

class ProductProvider;

// The product editor's state and logic: the eight field texts, the checks
// run on save with their messages, the attributes JSON check, the expiry
// date and its picker range, and the save through the product state object
// with its three messages.
//
// The screen sets `product` (a Product value, or nothing for a new product)
// when it is made; the mode and the field texts are fixed from it once, when
// the object is complete (or by start() from C++). The product state object
// comes from the screen (bound to the state registry); a save in progress
// keeps the one it started with, and one that ends after the screen has gone
// still shows its message but touches nothing of the screen.
class AddProductScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kelmora::ProductProvider *productProvider READ productProvider WRITE setProductProvider NOTIFY providerChanged)
    // The product to edit (a `product` value), or undefined to add one.
    Q_PROPERTY(QVariant product READ productValue WRITE setProductValue NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)

    // The field texts, as typed.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY changed)
    Q_PROPERTY(QString stock READ stock WRITE setStock NOTIFY changed)
    Q_PROPERTY(QString sku READ sku WRITE setSku NOTIFY changed)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString attributes READ attributes WRITE setAttributes NOTIFY changed)
    // "yyyy-MM-dd"; set only through the date picker.
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY changed)

    // Messages of the last checks under the fields; empty when passed.
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString priceError READ priceError NOTIFY changed)
    Q_PROPERTY(QString stockError READ stockError NOTIFY changed)

    // The state object is loading, or a save of this form runs: the save
    // button is disabled and shows its progress indicator.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

    // The date picker, as "yyyy-MM-dd" texts: the selectable range, the day
    // selected when it opens (empty when the expiry date lies outside the
    // range: then no day is selected) and the month it opens on (the first
    // of the month; for an expiry date outside the range, the month of the
    // nearest end).
    Q_PROPERTY(QString pickerFirstDay READ pickerFirstDay NOTIFY changed)
    Q_PROPERTY(QString pickerLastDay READ pickerLastDay NOTIFY changed)
    Q_PROPERTY(QString pickerInitialDay READ pickerInitialDay NOTIFY changed)
    Q_PROPERTY(QString pickerOpeningMonth READ pickerOpeningMonthText NOTIFY changed)

public:
    // The picker's range around the present day.
    static constexpr int kPickerDaysBack = 1825;
    static constexpr int kPickerDaysAhead = 3650;

    explicit AddProductScreenState(QObject *parent = nullptr);
    ~AddProductScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    // Fixes the mode and fills the fields; later calls do nothing.
    void start(std::optional<Product> product);

    ProductProvider *productProvider() const { return m_provider; }
    void setProductProvider(ProductProvider *provider);
    QVariant productValue() const;
    // Taken only before the fields are filled.
    void setProductValue(const QVariant &value);
    bool isEditing() const { return m_isEditing; }

    QString name() const { return _nameController; }
    QString price() const { return _priceController; }
    QString stock() const { return _stockController; }
    QString sku() const { return _skuController; }
    QString category() const { return _categoryController; }
    QString description() const { return _descriptionController; }
    QString attributes() const { return _attributesController; }
    QString expiryDate() const { return _expiryDateController; }
    void setName(const QString &text);
    void setPrice(const QString &text);
    void setStock(const QString &text);
    void setSku(const QString &text);
    void setCategory(const QString &text);
    void setDescription(const QString &text);
    void setAttributes(const QString &text);
    const std::optional<DateTime> &selectedExpiryDate() const { return m_selectedExpiryDate; }

    QString nameError() const { return m_nameError; }
    QString priceError() const { return m_priceError; }
    QString stockError() const { return m_stockError; }

    bool isLoading() const;
    QString errorMessage() const;

    QDate pickerFirstDate() const;
    QDate pickerLastDate() const;
    QDate pickerInitialDate() const;
    QDate pickerOpeningMonth() const;
    QString pickerFirstDay() const;
    QString pickerLastDay() const;
    QString pickerInitialDay() const;
    QString pickerOpeningMonthText() const;

    // The field checks, each giving its message or an empty text.
    static QString validateName(const QString &text);
    static QString validatePrice(const QString &text);
    static QString validateStock(const QString &text);
    // The attributes text as a JSON object; null for an empty text. Throws
    // FormatError for text that is not JSON, TypeError for JSON that is not
    // an object.
    static Json parseAttributes(const QString &text);
    // The price as the field shows it: 10 gives "10.0", 12.5 gives "12.5".
    static QString priceText(double price);

    // Runs the checks and, when they pass, saves. True when the product was
    // saved (the sheet is then asked to close).
    QCoro::Task<bool> saveProduct();
    // For the save button: starts a save without waiting for it.
    Q_INVOKABLE void _saveProduct();
    // Asks the screen to open the date picker.
    Q_INVOKABLE void _selectExpiryDate();
    // The day the user picked in the picker; a day outside the range is
    // ignored.
    void pickExpiryDate(const QDate &date);
    Q_INVOKABLE void pickExpiryDate(int year, int month, int day);

signals:
    void changed();
    void providerChanged();
    // Open the date picker (its range and opening date are the picker* properties).
    void datePickerRequested();
    // The product was saved: close the sheet.
    void closeRequested();

private:
    // Runs the three checks, setting their messages; true when all passed.
    bool validateForm();
    // The product to send from the fields and the parsed attributes.
    Product buildProduct(Json attributes) const;
    void setField(QString &field, const QString &text);
    // The form's fields from a product (as when editing starts).
    void fillFrom(const Product &product);

    QPointer<ProductProvider> m_provider;
    QMetaObject::Connection m_providerWatch;
    std::optional<Product> m_product;
    bool m_started = false;
    bool m_isEditing = false;
    bool m_saving = false;

    QString _nameController;
    QString _priceController;
    QString _stockController;
    QString _skuController;
    QString _categoryController;
    QString _descriptionController;
    QString _attributesController;
    QString _expiryDateController;
    std::optional<DateTime> m_selectedExpiryDate;

    QString m_nameError;
    QString m_priceError;
    QString m_stockError;
};

} // namespace kelmora
