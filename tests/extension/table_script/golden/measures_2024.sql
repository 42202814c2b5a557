CREATE TABLE gold.measures_2024 (
    id integer NOT NULL,
    at date NOT NULL,
    value numeric,
    ref_id integer,
    CONSTRAINT value_known CHECK ((value IS NOT NULL)),
    CONSTRAINT value_small CHECK ((value < (1000)::numeric)) NOT VALID
);
ALTER TABLE ONLY gold.measures ATTACH PARTITION gold.measures_2024 FOR VALUES FROM ('2024-01-01') TO ('2025-01-01');
ALTER TABLE ONLY gold.measures_2024 ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2024 ALTER COLUMN at SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2024 ALTER COLUMN value SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2024 ALTER COLUMN ref_id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2024 ALTER COLUMN value SET DEFAULT 0;
CREATE INDEX measures_2024_own ON gold.measures_2024 USING btree (ref_id);
