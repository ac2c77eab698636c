/* The USB device lister, read from the kernel's device tree.
 *
 * Every folder of <root>/bus/usb/devices whose name has no ':' is a device ("usb1" a root
 * hub, "1-2" or "1-2.3" a device behind a hub port); "1-2:1.0" is interface 0 of device
 * 1-2 in configuration 1. Device records get the identifiers Windows gives the same device:
 * USB\VID_0483&PID_374B\<serial> when the device reports a usable serial number, otherwise
 * an instance part generated from the device's place on the bus, which holds '&'. */

#define _GNU_SOURCE
#include "libwdi.h"

#include <ctype.h>
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_INTERFACES 32
#define ATTR_SIZE 256

/* Copies text into out, cut to fit. */
static void copy_cut(char* out, size_t size, const char* text) {
    size_t len = strlen(text);
    if (len >= size)
        len = size - 1;
    memcpy(out, text, len);
    out[len] = '\0';
}

static const char* sysfs_root(void) {
    const char* root = getenv("TARNWICK_SYSFS_ROOT");
    return (root != NULL && root[0] != '\0') ? root : "/sys";
}

/* Reads the first line of dir/name into out (without the line break); 0 when unreadable. */
static int read_attr(const char* dir, const char* name, char* out, size_t size) {
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path)
        return 0;
    FILE* f = fopen(path, "r");
    if (f == NULL)
        return 0;
    const int ok = fgets(out, (int)size, f) != NULL;
    fclose(f);
    if (!ok)
        return 0;
    out[strcspn(out, "\n")] = '\0';
    return 1;
}

/* A hexadecimal attribute; -1 when missing or not a number. */
static long read_hex(const char* dir, const char* name) {
    char text[ATTR_SIZE];
    if (!read_attr(dir, name, text, sizeof text))
        return -1;
    char* end = NULL;
    const long value = strtol(text, &end, 16);
    return (end == text) ? -1 : value;
}

/* The name of the driver bound to dir (the last part of its "driver" link), or "". */
static void read_driver(const char* dir, char* out, size_t size) {
    char link[PATH_MAX];
    char target[PATH_MAX];
    out[0] = '\0';
    if (snprintf(link, sizeof link, "%s/driver", dir) >= (int)sizeof link)
        return;
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return;
    target[n] = '\0';
    const char* slash = strrchr(target, '/');
    copy_cut(out, size, slash != NULL ? slash + 1 : target);
}

static void trim(char* text) {
    size_t len = strlen(text);
    while (len > 0 && isspace((unsigned char)text[len - 1]))
        text[--len] = '\0';
    size_t start = 0;
    while (isspace((unsigned char)text[start]))
        ++start;
    memmove(text, text + start, len - start + 1);
}

/* Windows takes a device's serial number as its instance part only when it is made of
 * printable ASCII characters that have no meaning in a device identifier; otherwise it
 * generates one. */
static int usable_serial(const char* serial) {
    const size_t len = strlen(serial);
    if (len == 0 || len > 126)
        return 0;
    for (const unsigned char* p = (const unsigned char*)serial; *p != '\0'; ++p) {
        if (*p <= 0x20 || *p >= 0x7f || strchr("\\\",+&", *p) != NULL)
            return 0;
    }
    return 1;
}

/* FNV-1a, for the stable middle part of generated instance parts. */
static unsigned hash_text(const char* text) {
    unsigned h = 2166136261u;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

/* The number at the end of a device folder's name: its port on the parent hub. */
static unsigned trailing_number(const char* name) {
    size_t end = strlen(name);
    size_t start = end;
    while (start > 0 && isdigit((unsigned char)name[start - 1]))
        --start;
    return start < end ? (unsigned)strtoul(name + start, NULL, 10) : 0;
}

/* The place of a device folder in the device tree: its real path less the tree's own
 * (e.g. "/pci0000:00/0000:00:14.0/usb1/1-2"), so the same device always gets the same
 * generated instance part, wherever the tree is. */
static void tree_path(const char* dir, const char* devices_root, char* out, size_t size) {
    char real[PATH_MAX];
    const size_t root_len = strlen(devices_root);
    if (realpath(dir, real) == NULL) {
        copy_cut(out, size, dir);
        return;
    }
    if (root_len > 0 && strncmp(real, devices_root, root_len) == 0)
        copy_cut(out, size, real + root_len);
    else
        copy_cut(out, size, real);
}

struct interface_info {
    unsigned number;
    long cls, subcls, proto;
    char driver[ATTR_SIZE];
};

static int by_number(const void* a, const void* b) {
    const struct interface_info* x = a;
    const struct interface_info* y = b;
    return (x->number > y->number) - (x->number < y->number);
}

/* The interface folders of device `name` (entries "<name>:<config>.<n>" of its folder). */
static int read_interfaces(const char* dir, const char* name, struct interface_info* out) {
    DIR* d = opendir(dir);
    if (d == NULL)
        return 0;
    const size_t len = strlen(name);
    int count = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL && count < MAX_INTERFACES) {
        if (strncmp(e->d_name, name, len) != 0 || e->d_name[len] != ':')
            continue;
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s/%s", dir, e->d_name) >= (int)sizeof path)
            continue;
        struct interface_info* i = &out[count];
        const long number = read_hex(path, "bInterfaceNumber");
        if (number < 0) {
            const char* dot = strrchr(e->d_name, '.');
            i->number = dot != NULL ? (unsigned)strtoul(dot + 1, NULL, 10) : 0;
        } else {
            i->number = (unsigned)number;
        }
        i->cls = read_hex(path, "bInterfaceClass");
        i->subcls = read_hex(path, "bInterfaceSubClass");
        i->proto = read_hex(path, "bInterfaceProtocol");
        read_driver(path, i->driver, sizeof i->driver);
        ++count;
    }
    closedir(d);
    qsort(out, (size_t)count, sizeof *out, by_number);
    return count;
}

static char* copy_text(const char* text) {
    return (text != NULL && text[0] != '\0') ? strdup(text) : NULL;
}

static void free_record(struct wdi_device_info* r) {
    free(r->desc);
    free(r->driver);
    free(r->device_id);
    free(r->hardware_id);
    free(r->compatible_id);
    free(r->upper_filter);
    free(r);
}

/* A new record with its texts; NULL when memory runs out. */
static struct wdi_device_info* new_record(unsigned vid, unsigned pid, int composite, unsigned mi,
                                          const char* desc, const char* driver,
                                          const char* device_id, const char* hardware_id,
                                          const char* compatible_id) {
    struct wdi_device_info* r = calloc(1, sizeof *r);
    if (r == NULL)
        return NULL;
    r->vid = (unsigned short)vid;
    r->pid = (unsigned short)pid;
    r->is_composite = composite;
    r->mi = (unsigned char)mi;
    r->desc = strdup(desc);
    r->driver = copy_text(driver);
    r->device_id = strdup(device_id);
    r->hardware_id = strdup(hardware_id);
    r->compatible_id = copy_text(compatible_id);
    if (r->desc == NULL || r->device_id == NULL || r->hardware_id == NULL) {
        free_record(r);
        return NULL;
    }
    return r;
}

static void class_text(char* out, size_t size, long cls, long subcls, long proto) {
    if (cls < 0)
        out[0] = '\0';
    else
        snprintf(out, size, "USB\\Class_%02lx&SubClass_%02lx&Prot_%02lx", cls,
                 subcls < 0 ? 0 : subcls, proto < 0 ? 0 : proto);
}

/* Appends the record(s) of one device at *tail. 0 on success, -1 when memory runs out. */
static int list_device(const char* dir, const char* name, const char* devices_root,
                       const struct wdi_options_create_list* opt, struct wdi_device_info*** tail) {
    const long vid = read_hex(dir, "idVendor");
    const long pid = read_hex(dir, "idProduct");
    if (vid < 0 || pid < 0)
        return 0;
    long device_class = read_hex(dir, "bDeviceClass");
    if (device_class < 0)
        device_class = 0;
    if (device_class == 0x09 && !opt->list_hubs)
        return 0;

    char product[ATTR_SIZE] = "";
    char serial[ATTR_SIZE] = "";
    if (!read_attr(dir, "product", product, sizeof product) || product[0] == '\0')
        snprintf(product, sizeof product, "USB Device (VID_%04lX PID_%04lX)", vid, pid);
    if (opt->trim_whitespaces)
        trim(product);
    read_attr(dir, "serial", serial, sizeof serial);
    long rev = read_hex(dir, "bcdDevice");
    if (rev < 0)
        rev = 0;

    struct interface_info interfaces[MAX_INTERFACES];
    const int count = read_interfaces(dir, name, interfaces);
    /* Windows loads its composite driver for a device of class 0 (or the miscellaneous class
     * 0xEF) with more than one interface, and lists each interface as a device of its own. */
    const int composite = count > 1 && (device_class == 0x00 || device_class == 0xef);

    /* A generated instance part stands for the parent hub (a hash of its place) and the port
     * on it, as Windows makes one. */
    char place[PATH_MAX];
    tree_path(dir, devices_root, place, sizeof place);
    const unsigned own_hash = hash_text(place);
    char* slash = strrchr(place, '/');
    if (slash != NULL)
        *slash = '\0';
    const unsigned parent_hash = hash_text(place);
    const unsigned port = trailing_number(name);

    char desc[2 * ATTR_SIZE];
    char device_id[2 * ATTR_SIZE];
    char hardware_id[ATTR_SIZE];
    char compatible_id[ATTR_SIZE];
    if (composite && opt->list_all) {
        for (int k = 0; k < count; ++k) {
            const struct interface_info* i = &interfaces[k];
            snprintf(desc, sizeof desc, "%s (Interface %u)", product, i->number);
            snprintf(device_id, sizeof device_id, "USB\\VID_%04lX&PID_%04lX&MI_%02X\\7&%08X&0&%04X",
                     vid, pid, i->number, own_hash, i->number);
            snprintf(hardware_id, sizeof hardware_id, "USB\\VID_%04lX&PID_%04lX&REV_%04lX&MI_%02X",
                     vid, pid, rev, i->number);
            class_text(compatible_id, sizeof compatible_id, i->cls, i->subcls, i->proto);
            struct wdi_device_info* r =
                new_record((unsigned)vid, (unsigned)pid, 1, i->number, desc, i->driver, device_id,
                           hardware_id, compatible_id);
            if (r == NULL)
                return -1;
            **tail = r;
            *tail = &r->next;
        }
        return 0;
    }

    if (usable_serial(serial))
        snprintf(device_id, sizeof device_id, "USB\\VID_%04lX&PID_%04lX\\%s", vid, pid, serial);
    else
        snprintf(device_id, sizeof device_id, "USB\\VID_%04lX&PID_%04lX\\6&%08X&0&%u", vid, pid,
                 parent_hash, port);
    snprintf(hardware_id, sizeof hardware_id, "USB\\VID_%04lX&PID_%04lX&REV_%04lX", vid, pid, rev);
    const char* driver = composite ? "usbccgp" : (count > 0 ? interfaces[0].driver : "");
    if (device_class == 0 && count > 0)
        class_text(compatible_id, sizeof compatible_id, interfaces[0].cls, interfaces[0].subcls,
                   interfaces[0].proto);
    else
        class_text(compatible_id, sizeof compatible_id, device_class,
                   read_hex(dir, "bDeviceSubClass"), read_hex(dir, "bDeviceProtocol"));
    struct wdi_device_info* r = new_record((unsigned)vid, (unsigned)pid, composite, 0, product,
                                           driver, device_id, hardware_id, compatible_id);
    if (r == NULL)
        return -1;
    **tail = r;
    *tail = &r->next;
    return 0;
}

int wdi_create_list(struct wdi_device_info** list, struct wdi_options_create_list* options) {
    if (list == NULL)
        return WDI_ERROR_INVALID_PARAM;
    *list = NULL;
    struct wdi_options_create_list opt = {0, 0, 0};
    if (options != NULL)
        opt = *options;

    char devices[PATH_MAX];
    if (snprintf(devices, sizeof devices, "%s/bus/usb/devices", sysfs_root()) >=
        (int)sizeof devices)
        return WDI_ERROR_IO;
    char tree[PATH_MAX];
    char devices_root[PATH_MAX] = "";
    if (snprintf(tree, sizeof tree, "%s/devices", sysfs_root()) < (int)sizeof tree &&
        realpath(tree, devices_root) == NULL)
        devices_root[0] = '\0';
    struct dirent** names = NULL;
    const int n = scandir(devices, &names, NULL, versionsort);
    if (n < 0)
        return WDI_ERROR_IO;

    struct wdi_device_info* head = NULL;
    struct wdi_device_info** tail = &head;
    int failed = 0;
    for (int k = 0; k < n; ++k) {
        const char* name = names[k]->d_name;
        if (!failed && name[0] != '.' && strchr(name, ':') == NULL) {
            char dir[PATH_MAX];
            if (snprintf(dir, sizeof dir, "%s/%s", devices, name) < (int)sizeof dir &&
                list_device(dir, name, devices_root, &opt, &tail) != 0)
                failed = 1;
        }
        free(names[k]);
    }
    free(names);
    if (failed) {
        wdi_destroy_list(head);
        return WDI_ERROR_RESOURCE;
    }
    *list = head;
    return head != NULL ? WDI_SUCCESS : WDI_ERROR_NO_DEVICE;
}

int wdi_destroy_list(struct wdi_device_info* list) {
    while (list != NULL) {
        struct wdi_device_info* next = list->next;
        free_record(list);
        list = next;
    }
    return WDI_SUCCESS;
}
