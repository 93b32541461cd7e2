#pragma once

#include "storage/FDBModel.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// Common base of the user-like records (FMUserModel and its subclasses). The
// server describes one kind of party in several shapes (profile with nested
// objects, friendship row with "to" keys, group record, member rows); every
// dictionary that becomes such a record - server reply, table row, stored
// login data - is flattened first by fm_processJsonBeforeToModel().
class FMBaseModel : public FDBModel {
    Q_GADGET
    FM_MODEL(FMBaseModel)
public:
    // A new record of T from a dictionary (normalised; the API name is not
    // used); `set` as for yy_modelSetWithDictionary.
    template <class T>
    static std::shared_ptr<T> yy_modelWithDictionary(const QVariantMap& dictionary, const QString& api = {},
                                                     QStringList* set = nullptr) {
        auto record = std::make_shared<T>();
        record->yy_modelSetWithDictionary(fm_processJsonBeforeToModel(dictionary, api), api, set);
        return record;
    }
    template <class T>
    static QList<std::shared_ptr<T>> yy_modelsWithList(const QVariantList& list, const QString& api = {}) {
        QList<std::shared_ptr<T>> out;
        for (const QVariant& element : list)
            if (element.typeId() == QMetaType::QVariantMap)
                out << yy_modelWithDictionary<T>(element.toMap(), api);
        return out;
    }
    // Normalises the dictionary and fills this record from it; `set`, when
    // given, gets the names of the properties the dictionary gave a value.
    bool yy_modelSetWithDictionary(const QVariantMap& dictionary, const QString& api = {}, QStringList* set = nullptr);

    // The normaliser: a new dictionary, the input unchanged.
    static QVariantMap fm_processJsonBeforeToModel(const QVariantMap& dictionary, const QString& api = {});

    // Mapping hooks of a subclass: before (the dictionary to map) and after
    // (whether the record is accepted).
    virtual QVariantMap modelCustomWillTransformFromDictionary(const QVariantMap& dictionary) const {
        return dictionary;
    }
    virtual bool modelCustomTransformFromDictionary(const QVariantMap&) { return true; }

    // Table rows take the same road as server records.
    void FDB_setFromRow(const QVariantMap& row) override { yy_modelSetWithDictionary(row); }
};
