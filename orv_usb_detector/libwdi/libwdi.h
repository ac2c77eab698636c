/* The USB device lister: one record per USB device (or per interface of a composite device)
 * found on this machine, in the records of the Windows USB device library the program was
 * first written against. Filled from the kernel's device tree under /sys/bus/usb/devices (or
 * under the folder named by the environment variable TARNWICK_SYSFS_ROOT). */
#ifndef TARNWICK_LIBWDI_H
#define TARNWICK_LIBWDI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WDI_API __attribute__((visibility("default")))
#else
#define WDI_API
#endif

#define WDI_SUCCESS 0
#define WDI_ERROR_IO (-1)            /* the device tree cannot be read */
#define WDI_ERROR_INVALID_PARAM (-2) /* list is NULL */
#define WDI_ERROR_NO_DEVICE (-4)     /* no device listed */
#define WDI_ERROR_RESOURCE (-8)      /* out of memory */

struct wdi_device_info {
    struct wdi_device_info* next; /* next record, or NULL */
    unsigned short vid;           /* USB vendor ID */
    unsigned short pid;           /* USB product ID */
    int is_composite;             /* the device has several interfaces, each listed apart */
    unsigned char mi;             /* interface number of an interface record, else 0 */
    char* desc;                   /* product text; "<product> (Interface N)" for an interface */
    char* driver;                 /* the bound driver, or NULL */
    char* device_id;              /* USB\VID_xxxx&PID_yyyy\<serial or instance part> */
    char* hardware_id;            /* USB\VID_xxxx&PID_yyyy&REV_zzzz[&MI_nn] */
    char* compatible_id;          /* USB\Class_cc&SubClass_ss&Prot_pp */
    char* upper_filter;           /* always NULL here */
    uint64_t driver_version;      /* always 0 here */
};

struct wdi_options_create_list {
    int list_all;         /* list every interface of a composite device instead of the device */
    int list_hubs;        /* list hubs (root hubs included) too */
    int trim_whitespaces; /* remove blanks around the descriptions */
};

/* Builds the list into *list (NULL when empty). options may be NULL (all false). The list is
 * released with wdi_destroy_list. */
WDI_API int wdi_create_list(struct wdi_device_info** list, struct wdi_options_create_list* options);

/* Frees a list made by wdi_create_list; NULL is allowed. */
WDI_API int wdi_destroy_list(struct wdi_device_info* list);

/* The type of wdi_create_list, for callers that look it up at run time. */
typedef int (*wdi_create_list_fn)(struct wdi_device_info**, struct wdi_options_create_list*);
typedef int (*wdi_destroy_list_fn)(struct wdi_device_info*);

#ifdef __cplusplus
}
#endif

#endif
