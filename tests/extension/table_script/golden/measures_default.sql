CREATE TABLE gold.measures_default (
    id integer NOT NULL,
    at date NOT NULL,
    value numeric DEFAULT NULL,
    ref_id integer,
    CONSTRAINT value_known CHECK ((value IS NOT NULL)),
    CONSTRAINT value_small CHECK ((value < (1000)::numeric)) NOT VALID
);
ALTER TABLE ONLY gold.measures ATTACH PARTITION gold.measures_default DEFAULT;
ALTER TABLE ONLY gold.measures_default ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_default ALTER COLUMN at SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_default ALTER COLUMN value SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_default ALTER COLUMN ref_id SET (pg_attver=N);
