/*
 * Pins the wire format of the Message package through protobuf's descriptor and reflection
 * interfaces. One test renders the generated descriptors as text with describe() and compares them
 * with the kSchema table, so a changed number, name, type or field order shows up as a text
 * difference. The other two use fill() to populate records without naming their fields, then
 * compare serialized bytes. The table drives the first test and the generated file drives the
 * round trip, so a new record is round-tripped even before the table lists it.
 */
#include "im/Message.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

namespace {

// Kept apart from the table because two entries use it: ChatMessage as it stands, OffChatMessage
// with field 24 appended. The comparison is on plain text, so the "; " separators and single
// spaces have to match what describe() writes.
const char* const kChatFields =
    "1 messageHead MessageHead; 2 fromUserId string; 3 fromUserName string; 4 toUserId string; "
    "5 toUserName string; 6 timeSend int64; 7 type int32; 8 content string; 9 objectId string; "
    "10 fileName string; 11 isEncrypt bool; 12 deleteTime int64; 13 isReadDel bool; 14 fileSize int64; "
    "15 fileTime int64; 16 location_x double; 17 location_y double; 18 encryptType int32; "
    "19 signature string; 20 other string; 21 subType int32; 22 seqNo int64; 23 srvId int64";

// Every record the server and the client share, field by field:
// "number name type" with "repeated" in front of list fields.
const std::map<std::string, std::string> kSchema = {
    {"MessageHead", "1 from string; 2 to string; 3 messageId string; 4 chatType int32"},
    {"ChatMessage", kChatFields},
    {"OffChatMessage", std::string(kChatFields) + "; 24 offend bool"},
    {"AuthMessage",
     "1 messageHead MessageHead; 2 token string; 3 password string; 4 deviceId string; 5 version int32; "
     "6 apiKey string; 7 appName string; 8 companyName string; 9 secret string"},
    {"AuthRespMessageProBuf",
     "1 messageHead MessageHead; 2 status int32; 3 arg string; 4 token string; 5 resources string; "
     "6 version int32; 7 mcode string; 8 apiKey string; 9 appName string; 10 companyName string"},
    {"MessageReceiptStatusProBuf", "1 messageHead MessageHead; 2 status int32; 3 messageId string"},
    {"JoinGroupMessageProBuf", "1 messageHead MessageHead; 2 jid string; 3 seconds int64"},
    {"ExitGroupMessageProBuf", "1 messageHead MessageHead; 2 jid string"},
    {"GroupMessageRespProBuf", "1 messageHead MessageHead; 2 jid string; 3 status int32; 4 isExit bool"},
    {"PullBatchGroupMessageReqProBuf", "1 messageHead MessageHead; 2 repeated jidList string; 3 endTime int64"},
    {"PullGroupMessageRespProBuf",
     "1 messageId string; 2 jid string; 3 count int64; 4 repeated messageList OffChatMessage"},
    {"PingMessageProBuf", "1 messageHead MessageHead"},
    {"CommonSuccessProBuf", "1 messageHead MessageHead; 2 seqNo int64"},
    {"CommonErrorProBuf", "1 messageHead MessageHead; 2 code int32; 3 arg string"},
    {"PullMessageHistoryRecordReqProBuf",
     "1 messageHead MessageHead; 2 jid string; 3 size int32; 4 startTime int64; 5 endTime int64"},
    {"PullMessageHistoryRecordRespProBuf",
     "1 messageId string; 2 jid string; 3 chatType int32; 4 repeated messageList ChatMessage; 5 count int32"},
    {"RoomMsgReadMessage", "1 messageHead MessageHead; 2 jid string; 3 content string"},
    {"ServerReqMessageProBuf", "1 type int32; 2 content string"},
};

// Walks the fields by index, which is their order of declaration and not of number. Moving a field
// within the .proto therefore changes the text even when its number stays the same.
std::string describe(const Descriptor* d) {
    std::ostringstream out;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (i) out << "; ";
        out << f->number() << ' ';
        // The marker goes between number and name, as in "2 repeated jidList string".
        if (f->is_repeated()) out << "repeated ";
        out << f->name() << ' ';
        // type_name() would yield just "message" for a nested record, so the record's own short
        // name is written instead, without the package.
        out << (f->type() == FieldDescriptor::TYPE_MESSAGE ? f->message_type()->name() : f->type_name());
    }
    return out.str();
}

// Sets every field of a record to a value that is not its default; nested
// records are filled the same way and lists get two elements.
void fill(google::protobuf::Message& m, int seed) {
    const auto* r = m.GetReflection();
    const auto* d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        // Gives each field of a record its own value while field numbers stay below 100: field 8
        // with seed 1 gets 108. A swapped pair of fields then shows up as wrong values.
        const int v = seed * 100 + f->number();
        const int count = f->is_repeated() ? 2 : 1;
        for (int k = 0; k < count; ++k) {
            const bool rep = f->is_repeated();
            switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT32:
                rep ? r->AddInt32(&m, f, -v - k) : r->SetInt32(&m, f, -v);
                break;
            case FieldDescriptor::CPPTYPE_INT64:
                // The magnitude needs more than 32 bits, so a field narrowed to int32 on the way
                // would not come back equal.
                rep ? r->AddInt64(&m, f, 1700000000000LL + v + k) : r->SetInt64(&m, f, -1700000000000LL - v);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                rep ? r->AddBool(&m, f, true) : r->SetBool(&m, f, true);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                // A quarter is exact in binary floating point, so no rounding enters the
                // comparison.
                rep ? r->AddDouble(&m, f, v + 0.25) : r->SetDouble(&m, f, v + 0.25);
                break;
            case FieldDescriptor::CPPTYPE_STRING: {
                // The tail puts bytes outside ASCII into each string. They must remain valid
                // UTF-8, because parsing a proto3 string field rejects anything else.
                const std::string s = f->name() + "-" + std::to_string(v + k) + " \xe4\xbd\xa0\xe5\xa5\xbd";
                rep ? r->AddString(&m, f, s) : r->SetString(&m, f, s);
                break;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE:
                // The raised seed keeps nested values apart from the parent's: with seed 1, two
                // list elements get seeds 2 and 3. The recursion ends because no record in the
                // table contains itself, directly or through another; a self-referring one would
                // never finish.
                fill(rep ? *r->AddMessage(&m, f) : *r->MutableMessage(&m, f), seed + 1 + k);
                break;
            default:
                // FAIL() returns from this call only, so the caller carries on with a partly
                // filled record and the test is marked as failed. A new enum, float or unsigned
                // field lands here until it gets a case.
                FAIL() << "unexpected field type in " << f->full_name();
            }
        }
    }
}

} // namespace

TEST(MessageSchema, RecordsAndFieldNumbersMatchTheProtocol) {
    const DescriptorPool* pool = DescriptorPool::generated_pool();
    // Make sure the generated file is linked and registered.
    ASSERT_NE(Message::ChatMessage::descriptor(), nullptr);
    const auto* file = Message::ChatMessage::descriptor()->file();
    EXPECT_EQ(file->package(), "Message");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    // The loop below looks up only what the table lists; this count catches a record that was
    // added to the .proto and not to the table.
    EXPECT_EQ(file->message_type_count(), int(kSchema.size()));
    EXPECT_EQ(file->enum_type_count(), 0);
    for (const auto& [name, fields] : kSchema) {
        const Descriptor* d = pool->FindMessageTypeByName("Message." + name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(describe(d), fields) << name;
        // Synthetic oneofs count here too, so a field declared "optional" in proto3 would also
        // break this expectation.
        EXPECT_EQ(d->oneof_decl_count(), 0) << name;
    }
}

TEST(MessageSchema, EveryRecordRoundTrips) {
    const auto* file = Message::ChatMessage::descriptor()->file();
    for (int i = 0; i < file->message_type_count(); ++i) {
        const Descriptor* d = file->message_type(i);
        SCOPED_TRACE(d->name());
        // The factory keeps ownership of the prototype; each New() hands the caller an object to
        // delete, hence the unique_ptr.
        const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
        std::unique_ptr<google::protobuf::Message> a(prototype->New());
        fill(*a, 1);
        const std::string bytes = a->SerializeAsString();
        // Proto3 leaves default values off the wire, so an unfilled record would serialize to
        // nothing and pass the round trip without testing it.
        EXPECT_FALSE(bytes.empty());
        std::unique_ptr<google::protobuf::Message> b(prototype->New());
        ASSERT_TRUE(b->ParseFromString(bytes));
        EXPECT_EQ(b->SerializeAsString(), bytes);
        EXPECT_EQ(b->DebugString(), a->DebugString());
    }
}

TEST(MessageSchema, OffChatMessageReadsAChatMessageAndBack) {
    // The two share their first 23 fields: the server may send either form.
    Message::ChatMessage chat;
    fill(chat, 3);
    Message::OffChatMessage off;
    ASSERT_TRUE(off.ParseFromString(chat.SerializeAsString()));
    EXPECT_EQ(off.content(), chat.content());
    EXPECT_EQ(off.seqno(), chat.seqno());
    EXPECT_EQ(off.messagehead().from(), chat.messagehead().from());
    // Field 24 is absent from a chat message's bytes, so it reads as the proto3 default.
    EXPECT_FALSE(off.offend());
    off.set_offend(true);
    Message::ChatMessage back;
    ASSERT_TRUE(back.ParseFromString(off.SerializeAsString()));
    back.DiscardUnknownFields();   // field 24 is no field of a chat message
    // Parsing keeps field 24 as an unknown field and would write it out again, so the bytes can
    // match only after the discard above.
    EXPECT_EQ(back.SerializeAsString(), chat.SerializeAsString());
}
