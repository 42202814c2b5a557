CREATE TABLE gold.measures (
    id integer NOT NULL,
    at date NOT NULL,
    value numeric,
    ref_id integer,
    CONSTRAINT value_known CHECK ((value IS NOT NULL))
)
PARTITION BY RANGE (at);
ALTER TABLE ONLY gold.measures ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures ALTER COLUMN at SET (pg_attver=N);
ALTER TABLE ONLY gold.measures ALTER COLUMN value SET (pg_attver=N);
ALTER TABLE ONLY gold.measures ALTER COLUMN ref_id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures
    ADD CONSTRAINT value_small CHECK ((value < (1000)::numeric)) NOT VALID;
ALTER TABLE ONLY gold.measures ALTER COLUMN value SET DEFAULT 0;
ALTER TABLE ONLY gold.measures
    ADD CONSTRAINT measures_pkey PRIMARY KEY (id, at);
CREATE INDEX measures_value ON ONLY gold.measures USING btree (value);
CREATE TRIGGER measures_touch BEFORE INSERT ON gold.measures FOR EACH ROW EXECUTE FUNCTION gold.touch();
ALTER TABLE gold.measures
    ADD CONSTRAINT measures_ref FOREIGN KEY (ref_id) REFERENCES gold.ref(id);
