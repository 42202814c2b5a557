/*
 * A LATIN1 to UTF8 conversion that reads 0xE9 ('é') as 0xE8 ('è'): made a
 * default conversion in a schema in front of pg_catalog, it shows whose
 * conversion a session uses.
 */
#include "postgres.h"

#include "fmgr.h"
#include "mb/pg_wchar.h"

PG_FUNCTION_INFO_V1(rt_skewed_latin1_to_utf8);

Datum
rt_skewed_latin1_to_utf8(PG_FUNCTION_ARGS)
{
	const unsigned char *src = (const unsigned char *) PG_GETARG_CSTRING(2);
	unsigned char *dest = (unsigned char *) PG_GETARG_CSTRING(3);
	int			len = PG_GETARG_INT32(4);
	int			i;

	CHECK_ENCODING_CONVERSION_ARGS(PG_LATIN1, PG_UTF8);
	for (i = 0; i < len && src[i]; i++)
	{
		unsigned char c = src[i] == 0xE9 ? 0xE8 : src[i];

		if (c < 0x80)
			*dest++ = c;
		else
		{
			*dest++ = (c >> 6) | 0xC0;
			*dest++ = (c & 0x3F) | 0x80;
		}
	}
	*dest = '\0';
	PG_RETURN_INT32(i);
}
