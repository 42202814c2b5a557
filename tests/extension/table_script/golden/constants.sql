CREATE TABLE gold.constants (
    id integer,
    ratio double precision,
    day date,
    at timestamp with time zone,
    span interval,
    note text,
    raw bytea,
    CONSTRAINT constants_at_check CHECK ((at > '1999-12-31 18:30:00+00'::timestamp with time zone)),
    CONSTRAINT constants_day_check CHECK ((day > '2000-01-31'::date)),
    CONSTRAINT constants_note_check CHECK ((note <> 'x\\y'::text)),
    CONSTRAINT constants_ratio_check CHECK ((ratio < '1.23456789'::double precision)),
    CONSTRAINT constants_span_check CHECK ((span < '10 days -01:00:00'::interval))
);
ALTER TABLE ONLY gold.constants ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN ratio SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN day SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN at SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN span SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN note SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN raw SET (pg_attver=N);
ALTER TABLE ONLY gold.constants ALTER COLUMN ratio SET DEFAULT '0.14'::double precision;
ALTER TABLE ONLY gold.constants ALTER COLUMN day SET DEFAULT '2024-02-01'::date;
ALTER TABLE ONLY gold.constants ALTER COLUMN at SET DEFAULT '2024-01-01 00:00:00+00'::timestamp with time zone;
ALTER TABLE ONLY gold.constants ALTER COLUMN span SET DEFAULT '1 day 02:00:00'::interval;
ALTER TABLE ONLY gold.constants ALTER COLUMN note SET DEFAULT 'a\b'::text;
ALTER TABLE ONLY gold.constants ALTER COLUMN raw SET DEFAULT '\x00ff'::bytea;
CREATE INDEX constants_recent ON gold.constants USING btree (id) WHERE ((ratio > '0.14'::double precision) AND (at > '2024-01-01 00:00:00+00'::timestamp with time zone));
