// Records of the network settings as stored in the settings database and exchanged with the core
// daemon (the network module edits them; the system and misc modules read the port record). Integers are little-endian int32; texts are NUL-terminated and cut to their field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/zudb_family.h"

// One IPv4 interface block of the network record (bonded, eth0 or eth1: same shape).
struct NetIfBlock {
    int32_t enable;
    int32_t type;     // address type, passed through
    char ip[16];
    char netmask[16];
    char gateway[16];
    char dns1[16];
    char dns2[16];
    int32_t mtu;
} __attribute__((packed));
static_assert(sizeof(NetIfBlock) == 92);

// One IPv6 block: address, prefix length text, gateway.
struct NetIp6Block {
    char addr[64];
    char prefix[16];
    char gateway[64];
} __attribute__((packed));
static_assert(sizeof(NetIp6Block) == 144);

// Network modes: 0 two interfaces, 1 and 2 bonded ("bond0"; 2 with a primary interface).
struct NetworkRecord {
    int32_t mode;
    char hostName[132];
    int32_t primaryNet;
    NetIfBlock bond;
    NetIfBlock eth0;
    NetIfBlock eth1;
    uint8_t reserved[36];
    NetIp6Block eth0_6;
    NetIp6Block eth1_6;
    int32_t eth0_6type;
    int32_t eth1_6type;
    NetIp6Block bond_6;
    int32_t bond_6type;
    int32_t defaultRoute;
} __attribute__((packed));
static_assert(sizeof(NetworkRecord) == 900);
static_assert(offsetof(NetworkRecord, hostName) == 4);
static_assert(offsetof(NetworkRecord, primaryNet) == 136);
static_assert(offsetof(NetworkRecord, bond) == 140);
static_assert(offsetof(NetworkRecord, bond) + offsetof(NetIfBlock, mtu) == 228);
static_assert(offsetof(NetworkRecord, eth0) == 232);
static_assert(offsetof(NetworkRecord, eth1) == 324);
static_assert(offsetof(NetworkRecord, eth1) + offsetof(NetIfBlock, dns2) == 396);
static_assert(offsetof(NetworkRecord, reserved) == 416);
static_assert(offsetof(NetworkRecord, eth0_6) == 452);
static_assert(offsetof(NetworkRecord, eth0_6) + offsetof(NetIp6Block, prefix) == 516);
static_assert(offsetof(NetworkRecord, eth0_6) + offsetof(NetIp6Block, gateway) == 532);
static_assert(offsetof(NetworkRecord, eth1_6) == 596);
static_assert(offsetof(NetworkRecord, eth0_6type) == 740);
static_assert(offsetof(NetworkRecord, eth1_6type) == 744);
static_assert(offsetof(NetworkRecord, bond_6) == 748);
static_assert(offsetof(NetworkRecord, bond_6type) == 892);
static_assert(offsetof(NetworkRecord, defaultRoute) == 896);

// Service ports; the host-name fields belong to the e-mail settings and pass through here. The SSH
// switch and port need the administrator whichever command writes the record (the field rights
// table of modules/system/rights.cpp): every writer checks with cgi_check_field_rights first.
struct PortRecord {
    int32_t enableSsh;
    int32_t sshPort;
    int32_t httpPort;
    int32_t rtspPort;
    int32_t servicePort;
    char hostName[256];
    int32_t enableHostName;
    int32_t httpsPort;
    uint8_t reserved[4];
} __attribute__((packed));
static_assert(sizeof(PortRecord) == 288);
static_assert(offsetof(PortRecord, sshPort) == 4); // the SSH fields carry the administrator's right
static_assert(offsetof(PortRecord, hostName) == 20);
static_assert(offsetof(PortRecord, enableHostName) == 276);
static_assert(offsetof(PortRecord, httpsPort) == 280);

// One channel's push-message type.
struct PushMsgEvent {
    int32_t chn;
    int32_t type;
} __attribute__((packed));
static_assert(sizeof(PushMsgEvent) == 8);

struct TimeRecord {
    int32_t ntpEnable;
    int32_t dstEnable;
    char timeZone[32];
    char timeZoneName[32];
    char ntpServer[64];
    int32_t syncEnable;
    int32_t syncInterval;
    int32_t syncPc;
} __attribute__((packed));
static_assert(sizeof(TimeRecord) == 148);
static_assert(offsetof(TimeRecord, timeZoneName) == 40);
static_assert(offsetof(TimeRecord, ntpServer) == 72);
static_assert(offsetof(TimeRecord, syncEnable) == 136);
static_assert(offsetof(TimeRecord, syncPc) == 144);

struct PppoeRecord {
    int32_t enable;
    int32_t autoConnect;
    char userName[64];
    char password[64]; // secret
} __attribute__((packed));
static_assert(sizeof(PppoeRecord) == 136);
static_assert(offsetof(PppoeRecord, password) == 72);

struct DdnsRecord {
    int32_t enable;
    char domain[64];
    char userName[32];
    char password[32];     // secret
    char hostName[128];
    char freeDNSHash[128]; // secret
    int32_t updateFreq;
    int32_t httpPort;
    int32_t rtspPort;
    char ddnsurl[128];
} __attribute__((packed));
static_assert(sizeof(DdnsRecord) == 528);
static_assert(offsetof(DdnsRecord, userName) == 68);
static_assert(offsetof(DdnsRecord, password) == 100);
static_assert(offsetof(DdnsRecord, hostName) == 132);
static_assert(offsetof(DdnsRecord, freeDNSHash) == 260);
static_assert(offsetof(DdnsRecord, updateFreq) == 388);
static_assert(offsetof(DdnsRecord, rtspPort) == 396);
static_assert(offsetof(DdnsRecord, ddnsurl) == 400);

struct EmailReceiver {
    int32_t unused;
    char receiverAddr[65];
    char receiverName[65];
    uint8_t pad[2];
} __attribute__((packed));
static_assert(sizeof(EmailReceiver) == 136);

constexpr int kEmailReceivers = 3;

struct EmailRecord {
    int32_t enable;
    char userName[65];
    char password[65]; // secret
    char smtpServer[65];
    uint8_t pad0;
    int32_t smtpPort;
    char senderAddr[65];
    char senderName[65];
    uint8_t pad1[2];
    int32_t enableTls;
    int32_t enableAttach;
    int32_t captureInterval;
    EmailReceiver receivers[kEmailReceivers];
} __attribute__((packed));
static_assert(sizeof(EmailRecord) == 756);
static_assert(offsetof(EmailRecord, password) == 69);
static_assert(offsetof(EmailRecord, smtpServer) == 134);
static_assert(offsetof(EmailRecord, smtpPort) == 200);
static_assert(offsetof(EmailRecord, senderAddr) == 204);
static_assert(offsetof(EmailRecord, senderName) == 269);
static_assert(offsetof(EmailRecord, enableTls) == 336);
static_assert(offsetof(EmailRecord, captureInterval) == 344);
static_assert(offsetof(EmailRecord, receivers) == 348);

// SNMP agent settings; communities and passwords are secrets.
struct SnmpRecord {
    int32_t v1_enable;
    int32_t v2c_enable;
    char write_community[64];
    char read_community[64];
    int32_t v3_enable;
    char read_security_name[64];
    int32_t read_level_security;
    int32_t read_auth_algorithm;
    char read_auth_password[64];
    int32_t read_pri_algorithm;
    char read_pri_password[64];
    char write_security_name[64];
    int32_t write_level_security;
    int32_t write_auth_algorithm;
    char write_auth_password[64];
    int32_t write_pri_algorithm;
    char write_pri_password[64];
    int32_t port;
} __attribute__((packed));
static_assert(sizeof(SnmpRecord) == 552);
static_assert(offsetof(SnmpRecord, read_community) == 72);
static_assert(offsetof(SnmpRecord, v3_enable) == 136);
static_assert(offsetof(SnmpRecord, read_level_security) == 204);
static_assert(offsetof(SnmpRecord, read_pri_algorithm) == 276);
static_assert(offsetof(SnmpRecord, write_security_name) == 344);
static_assert(offsetof(SnmpRecord, write_auth_password) == 416);
static_assert(offsetof(SnmpRecord, write_pri_password) == 484);
static_assert(offsetof(SnmpRecord, port) == 548);

// Multicast streaming address; also the payload of request 1729.
struct MulticastRecord {
    int32_t enable;
    char ip[65];
    uint8_t pad[3];
} __attribute__((packed));
static_assert(sizeof(MulticastRecord) == 72);

// Request 3006: the interface and the address to probe.
struct IpConflictDevRequest {
    char dev[16];
    char ip[16];
} __attribute__((packed));
static_assert(sizeof(IpConflictDevRequest) == 32);

// Stored P2P registration; also the payload of requests 3700 and 3701. The texts are the
// registration data, passed on as stored.
struct P2pInfoRecord {
    int32_t enable;
    uint8_t reserved[32];
    char text1[128];
    char text2[128];
    char text3[128];
    char text4[64];
    int32_t region;
} __attribute__((packed));
static_assert(sizeof(P2pInfoRecord) == 488);
static_assert(offsetof(P2pInfoRecord, text1) == 36);
static_assert(offsetof(P2pInfoRecord, text2) == 164);
static_assert(offsetof(P2pInfoRecord, text3) == 292);
static_assert(offsetof(P2pInfoRecord, text4) == 420);
static_assert(offsetof(P2pInfoRecord, region) == 484);

// The daemon's P2P status (answer 8702).
struct P2pStatusRecord {
    int32_t enable;
    int32_t status;
    char model[32];
    char camera[64];
    char cloudAccount[64];
    char cloudServer[64];
    char registerCode[128];
    char company[128];
    char email[128];
    char dealer[128];
    int32_t region;
} __attribute__((packed));
static_assert(sizeof(P2pStatusRecord) == 748);
static_assert(offsetof(P2pStatusRecord, camera) == 40);
static_assert(offsetof(P2pStatusRecord, cloudServer) == 168);
static_assert(offsetof(P2pStatusRecord, registerCode) == 232);
static_assert(offsetof(P2pStatusRecord, company) == 360);
static_assert(offsetof(P2pStatusRecord, email) == 488);
static_assert(offsetof(P2pStatusRecord, dealer) == 616);
static_assert(offsetof(P2pStatusRecord, region) == 744);

// Certificate parameters, stored per kind (0 certificate, 2 certificate request) and sent with
// request 3316.
struct SslParamsRecord {
    int32_t installType; // 0 self-signed; in the store: the record's kind
    char country[3];
    char commonName[64];
    uint8_t pad0;
    int32_t validity;
    char password[16];   // key pass phrase, for the daemon only
    char province[64];
    char region[64];
    char organization[64];
    char company[64];
    char email[64];
    uint8_t reserved0[256];
    char dates[128];
    uint8_t reserved1[64];
    char startTime[16];
    char endTime[16];
} __attribute__((packed));
static_assert(sizeof(SslParamsRecord) == 892);
static_assert(offsetof(SslParamsRecord, country) == 4);
static_assert(offsetof(SslParamsRecord, commonName) == 7);
static_assert(offsetof(SslParamsRecord, validity) == 72);
static_assert(offsetof(SslParamsRecord, password) == 76);
static_assert(offsetof(SslParamsRecord, province) == 92);
static_assert(offsetof(SslParamsRecord, region) == 156);
static_assert(offsetof(SslParamsRecord, organization) == 220);
static_assert(offsetof(SslParamsRecord, company) == 284);
static_assert(offsetof(SslParamsRecord, email) == 348);
static_assert(offsetof(SslParamsRecord, dates) == 668);
static_assert(offsetof(SslParamsRecord, startTime) == 860);
static_assert(offsetof(SslParamsRecord, endTime) == 876);

// Header of every message of the P2P connection test, both directions.
struct P2pMsgHeader {
    int64_t type;     // 2: device information
    int64_t zero;
    int64_t size;     // sealed size of the payload that follows
    int64_t status;   // 0 when sent; the server's verdict in its answer (0 success, 2 refused)
    int64_t one;      // 1
    uint8_t reserved[24];
} __attribute__((packed));
static_assert(sizeof(P2pMsgHeader) == 64);
static_assert(offsetof(P2pMsgHeader, size) == 16);
static_assert(offsetof(P2pMsgHeader, status) == 24);

struct P2pDeviceInfo {
    char mac[24];
    char deviceName[32];
    char serial[64];
    char text1[128];
    char text2[128];
    char text3[128];
    char text4[64];
} __attribute__((packed));
static_assert(sizeof(P2pDeviceInfo) == 568);
static_assert(offsetof(P2pDeviceInfo, text1) == 120);
static_assert(offsetof(P2pDeviceInfo, text2) == 248);
static_assert(offsetof(P2pDeviceInfo, text3) == 376);
static_assert(offsetof(P2pDeviceInfo, text4) == 504);

constexpr int kSslKindCert = 0;
constexpr int kSslKindRequest = 2;

ZUDB_SINGLE_RECORD(network, NetworkRecord, "network")
ZUDB_SINGLE_RECORD(port, PortRecord, "port")
ZUDB_INDEXED_RECORD(push_msg_event, PushMsgEvent, "push_msg_event", 64)
ZUDB_SINGLE_RECORD(time, TimeRecord, "time")
ZUDB_SINGLE_RECORD(pppoe, PppoeRecord, "pppoe")
ZUDB_SINGLE_RECORD(ddns, DdnsRecord, "ddns")
ZUDB_SINGLE_RECORD(email, EmailRecord, "email")
ZUDB_SINGLE_RECORD(snmp, SnmpRecord, "snmp")
ZUDB_SINGLE_RECORD(multicast, MulticastRecord, "multicast")
ZUDB_SINGLE_RECORD(p2p_info, P2pInfoRecord, "p2p_info")
ZUDB_INDEXED_RECORD(ssl_params, SslParamsRecord, "ssl_params", 3)
