/*
 * Checks ArgReader, which reads a command's named JSON arguments one typed getter at a time and
 * keeps only the first failure, as a message naming the key and the command. Its bytes getter
 * takes either an array of integers from 0 to 255 or an object under kBytesRefKey naming a
 * ByteUploads entry. That entry is checked against the calling window and used up when read.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "bridge/args.hpp"
#include "bridge/bytes.hpp"

namespace velmor::bridge {
namespace {

// Invalid JSON gives an empty object, so a typo in a case reads as missing keys.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(ArgReader, ReadsInOrderAndStopsAtTheFirstBadArgument) {
  // Both values have the wrong type, but the error names soundType, the first key read. Later
  // failures do not replace it.
  const QJsonObject args = obj(R"({"soundType": 5, "volume": "loud"})");
  ArgReader r("play_sound", args);
  r.string("soundType");
  r.float32("volume");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().toStdString(),
            "invalid args `soundType` for command `play_sound`: expected a string, found a number");
}

struct ErrorCase {
  const char* args;
  const char* expected;
};

TEST(ArgReader, ErrorTextsNameKeyAndCommand) {
  // A null counts as present but of the wrong type, which is a different message from a missing
  // key.
  const ErrorCase cases[] = {
      {R"({"soundType": "message"})", "invalid args `volume` for command `play_sound`: missing required key `volume`"},
      {R"({"soundType": "message", "volume": null})",
       "invalid args `volume` for command `play_sound`: expected a number, found null"},
      {R"({"soundType": "message", "volume": true})",
       "invalid args `volume` for command `play_sound`: expected a number, found a boolean"},
      {R"({"volume": 1})", "invalid args `soundType` for command `play_sound`: missing required key `soundType`"},
  };
  for (const auto& c : cases) {
    const QJsonObject args = obj(c.args);
    ArgReader r("play_sound", args);
    r.string("soundType");
    r.float32("volume");
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().toStdString(), c.expected) << c.args;
  }
}

TEST(ArgReader, OptionalStringTakesMissingAndNullAsAbsent) {
  // A missing key and a null both give an empty optional without failing the reader. An empty
  // string is a present value.
  for (const char* json : {R"({"dialogWindow": "u1"})", R"({"dialogWindow": "u1", "contactName": null})"}) {
    const QJsonObject args = obj(json);
    ArgReader r("open_chat_window", args);
    EXPECT_EQ(r.string("dialogWindow"), "u1");
    EXPECT_FALSE(r.optional_string("contactName"));
    EXPECT_TRUE(r.ok());
  }
  const QJsonObject args = obj(R"({"dialogWindow": "u1", "contactName": ""})");
  ArgReader r("open_chat_window", args);
  r.string("dialogWindow");
  auto name = r.optional_string("contactName");
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->isEmpty());
}

TEST(ArgReader, Float32RangeBecomesInfinity) {
  // 1e39 is beyond the float range, so it becomes positive infinity instead of failing, and -1e39
  // becomes negative.
  const QJsonObject args = obj(R"({"a": 1e39, "b": -1e39, "c": 0.8})");
  ArgReader r("play_sound", args);
  EXPECT_TRUE(std::isinf(r.float32("a")));
  EXPECT_LT(r.float32("b"), 0);
  EXPECT_EQ(r.float32("c"), 0.8f);
}

TEST(ArgReader, ByteArrays) {
  {
    // No upload store is given, so only inline arrays can be read.
    const QJsonObject args = obj(R"({"fileData": [37, 80, 68, 70]})");
    ArgReader r("save_file", args);
    EXPECT_EQ(r.bytes("fileData", nullptr, "main"), QByteArray("%PDF"));
    EXPECT_TRUE(r.ok());
  }
  {
    const QJsonObject args = obj(R"({"fileData": []})");
    ArgReader r("save_file", args);
    EXPECT_TRUE(r.bytes("fileData", nullptr, "main").isEmpty());
    EXPECT_TRUE(r.ok());
  }
  // The reader refuses a value over 255, a negative value, a fraction, a string element, and a
  // base64 string in place of the array.
  for (const char* bad : {R"({"fileData": [1, 256]})", R"({"fileData": [1, -1]})", R"({"fileData": [1.5]})",
                          R"({"fileData": ["a"]})", R"({"fileData": "AAEC"})"}) {
    const QJsonObject args = obj(bad);
    ArgReader r("save_file", args);
    r.bytes("fileData", nullptr, "main");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().startsWith("invalid args `fileData` for command `save_file`: ")) << r.error().toStdString();
  }
}

TEST(ArgReader, UploadedBytesAreTakenOnceByTheWindowThatUploadedThem) {
  ByteUploads uploads;
  // An empty id starts an upload and returns its id. Appending with that id extends it, so the
  // parts join to "hello world".
  auto first = uploads.append({}, QByteArray("hello ").toBase64(), "chat-u1");
  ASSERT_TRUE(first.error.isEmpty());
  auto second = uploads.append(first.id, QByteArray("world").toBase64(), "chat-u1");
  ASSERT_EQ(second.id, first.id);
  const QJsonObject args{{"fileData", QJsonObject{{kBytesRefKey, first.id}}}};
  // Another window that learnt the id cannot use the bytes, and they stay for their own window.
  ArgReader other("save_file", args);
  // The other window's failed take leaves the upload in place. The owner's read then takes it, so
  // the third read fails and nothing is left held.
  other.bytes("fileData", &uploads, "main");
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().contains("belong to another window")) << other.error().toStdString();
  ArgReader r("save_file", args);
  EXPECT_EQ(r.bytes("fileData", &uploads, "chat-u1"), QByteArray("hello world"));
  EXPECT_TRUE(r.ok());
  ArgReader again("save_file", args);
  again.bytes("fileData", &uploads, "chat-u1");
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(uploads.total_bytes(), 0);
}

TEST(ArgReader, CommandNotFoundNamesTheCommand) {
  // The message is fixed text around the bare command name.
  EXPECT_EQ(command_not_found("get_setting").toStdString(), "command get_setting not found");
}

}  // namespace
}  // namespace velmor::bridge
