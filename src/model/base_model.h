// Model classes write their Qt properties into a JSON object and read them back.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <string>

namespace repair {

class JsonSerializableData {
 public:
  virtual QString ToString() const;
  virtual std::string ToStdString() const;
  virtual QJsonObject SerializeToJson() const = 0;
  virtual bool DeserializeFromJson(const QJsonObject& json) = 0;

 protected:
  ~JsonSerializableData() = default;
};

}  // namespace repair

Q_DECLARE_INTERFACE(repair::JsonSerializableData, "JsonSerializableData")

namespace repair {

class BaseModel : public QObject, public JsonSerializableData {
  Q_OBJECT
  Q_INTERFACES(repair::JsonSerializableData)

 public:
  explicit BaseModel(QObject* parent = nullptr) : QObject(parent) {}

  // Every property of the run-time meta-object but "objectName", in index order.
  QList<QByteArray> GetUserPropertyNames() const;
  QJsonObject SerializeToJson() const override;
  bool DeserializeFromJson(const QJsonObject& json) override;
};

}  // namespace repair
